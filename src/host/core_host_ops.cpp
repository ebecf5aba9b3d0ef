// Core operations that only the host interface objects call.
#include <cstring>

#include "core/kestrion_core.h"
#include "ipcamx/device_capability.h"
#include "ipcamx/stream_profile.h"
#include "platform/debug_output.h"

int32_t CKestrionCore::CameraIndex() const {
  return m_ipcam_index;
}

uint32_t CKestrionCore::EventBitMask() const {
  return m_dwEventBitMask;
}

bool CKestrionCore::EnableEvent(const void* data) {
  if (data == nullptr) {
    platform::DebugPrintW(
        ">>VARuvuzEzu<< CMD_VS_ENABLE_ONVIF_EVENT2 EnableEvent-NULL DATA return false index(%d) "
        "token(%s)\n",
        m_ipcam_index.load(), m_szProfileToken);
    return false;
  }
  uint32_t words[2];
  std::memcpy(words, data, sizeof(words));
  const uint32_t cameraIndex = words[0];
  const uint32_t bitMask = words[1];
  platform::DebugPrintW(
      ">>VARuvuzEzu<< CMD_VS_ENABLE_ONVIF_EVENT2 EnableEvent index(%d) token(%s) - dwBitMask(%d), "
      "dwCamIndex(%d)\n",
      m_ipcam_index.load(), m_szProfileToken, static_cast<int>(bitMask),
      static_cast<int>(cameraIndex));
  m_dwEventBitMask = bitMask;
  return true;
}

// The first match wins: with SeriesFlag1 set the answer is 1, even if AnalogChannelCount is 16.
// When nothing matches, the result is false and the caller's count stays as it was.
bool CKestrionCore::GetAnalogCamCount(uint32_t* count) {
  bool stored = false;
  uint32_t sources = 0;
  if (SeriesFlag1() != 0) {
    sources = 1;
    stored = true;
  } else if (SeriesFlag2() != 0) {
    sources = 256;
    stored = true;
  } else if (AnalogChannelCount() != 0) {
    sources = AnalogChannelCount();
    stored = true;
  }
  if (stored && count != nullptr) *count = sources;
  platform::DebugPrintW(
      ">>NorIPCamKestrion<< CKestrionCore::GetAnalogCamCount bRet(%d), dwVidSourceCount(%d)\n",
      stored ? 1 : 0, static_cast<int>(sources));
  return stored;
}

// Hands out the pointer from Profiles() without copying the entries, so the caller must not free
// it. Either output may be null, and on failure neither is written.
bool CKestrionCore::GetProfileList(uint32_t* count, StreamProfile** profiles) {
  if (ProfileCount() > 0 && Profiles() != nullptr) {
    platform::DebugPrintW(">>NrVARUVuzEZU<< B4 GetProfileList-1 m_nIndex(%d) count(%d)\n", m_nIndex,
                          static_cast<int>(ProfileCount()));
    if (count != nullptr) *count = ProfileCount();
    if (profiles != nullptr) *profiles = Profiles();
    return true;
  }
  platform::DebugPrintW(">>NrVARUVuzEZU<< B4 GetProfileList-2 return false m_nIndex(%d)\n",
                        m_nIndex);
  return false;
}
