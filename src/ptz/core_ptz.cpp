// The core's PTZ entry and the PTZ information the host reads.
#include <cstring>

#include "core/kestrion_core.h"
#include "ipcamx/ptz_records.h"
#include "platform/debug_output.h"

bool CKestrionCore::PTZCommand(const PTZAction* action) {
  if (m_bReleaseCore != 0) return false;
  // The worker copies the token and cookie when it takes an entry, so they are stored before the
  // action is queued. In the other order the action could go out with the previous values.
  m_ptz.SetToken(m_csrfToken, m_cookie);
  const std::string key = GetChannelKey(static_cast<uint32_t>(m_ipcam_index));
  m_ptz.PTZAction(action, key);
  return true;  // a refused action is only logged
}

// A channel table, when there is one, decides alone; the mask counts only without a table. nIndex
// is just logged, the camera in question is m_ipcam_index.
bool CKestrionCore::GetPTZInfo(PTZInfo* info, int32_t nIndex) {
  const uint32_t mask = m_ObjInfo.stChannelBlock.dwPTZChannelMask;
  const KSChannelTable* table = m_pSNVR.get();
  const bool inTable =
      m_ipcam_index >= 0 && m_ipcam_index < static_cast<int32_t>(NVRChannelTable::kMaxChannels);
  // An index outside the table gives 0 instead of reading past pEntries, so such a camera is
  // reported without PTZ.
  const uint32_t havePtz =
      table != nullptr && inTable ? table->pEntries[m_ipcam_index].dwHavePTZ : 0u;
  bool enabled = false;
  if (table != nullptr) {
    enabled = havePtz != 0;
  } else if (m_ipcam_index >= 0 && m_ipcam_index < 32) {
    // Index 3 tests the bit with value 8. The range check keeps the shift below 32, beyond which
    // it would be undefined.
    enabled = (mask & (1u << m_ipcam_index)) != 0;
  }

  static constexpr char kName[] = "Aurelcast_1";
  if (info != nullptr) {
    info->has_ptz = enabled ? 1u : 0u;
    info->fixed_04 = 0x12C0;
    info->fixed_08 = 0;
    info->fixed_0c = 3;
    info->camera_index = static_cast<uint32_t>(m_ipcam_index);
    // Copies 12 bytes: 11 characters and the terminator.
    std::memcpy(info->name, kName, sizeof(kName));
  }
  platform::DebugOutputA(platform::Format(
      ">>VARuvuzEzu<< CKSPTZ::GetPTZInfo-1 nIndex(%d) m_ipcam_index(%d) enable(%d) name(%s)\n",
      static_cast<int>(nIndex), static_cast<int>(m_ipcam_index), enabled ? 1 : 0, kName));
  if (table != nullptr) {
    platform::DebugOutputA(platform::Format(
        ">>VARuvuzEzu<< CKSPTZ::GetPTZInfo-2 nIndex(%d) m_ipcam_index(%d) m_pSNVR(%d) "
        "dwHavePTZ(%d) camera_ptz_control(%d)\n",
        static_cast<int>(nIndex), static_cast<int>(m_ipcam_index),
        static_cast<int>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(table))),
        static_cast<int>(havePtz), static_cast<int>(mask)));
  } else {
    platform::DebugOutputA(platform::Format(
        ">>VARuvuzEzu<< CKSPTZ::GetPTZInfo-2 nIndex(%d) m_ipcam_index(%d) m_pSNVR(%d) "
        "camera_ptz_control(%d) \n",
        static_cast<int>(nIndex), static_cast<int>(m_ipcam_index), 0, static_cast<int>(mask)));
  }
  // True even for a null info or a camera without PTZ; the answer itself is in has_ptz.
  return true;
}
