#include "host/nor_kestrion_connection.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/kestrion_core.h"
#include "core/worker_thread.h"
#include "host/host_call_guard.h"
#include "host/nor_kestrion_object.h"
#include "ipcamx/attribute_records.h"
#include "ipcamx/device_capability.h"
#include "platform/debug_output.h"

namespace {

// Host records carry no alignment promise: fields are copied, never cast.
uint32_t ReadU32(const uint8_t* at) {
  // Takes the four bytes in the machine's own byte order.
  uint32_t value;
  std::memcpy(&value, at, sizeof(value));
  return value;
}

void WriteU32(uint8_t* at, uint32_t value) {
  std::memcpy(at, &value, sizeof(value));
}

constexpr size_t kModelNameSize = 64;
// Leaves at least 33 of the 64 bytes zero, so the copied name is always terminated.
constexpr size_t kModelNameChars = 31;

}  // namespace

CNorKestrionConnection::~CNorKestrionConnection() {
  std::lock_guard<std::mutex> guard(m_teardownLock);
}

CKestrionCore* CNorKestrionConnection::Core() const {
  return m_pRoot != nullptr ? m_pRoot->Core() : nullptr;
}

// The two sides number their bits differently, so each is mapped by hand: presence 0x05,
// brightness and saturation, becomes 0x22. Unknown presence bits are dropped.
uint32_t CNorKestrionConnection::TranslateAttributeFlags(uint32_t presence) {
  uint32_t flags = 0;
  if ((presence & 0x01) != 0) flags |= 0x02;  // brightness
  if ((presence & 0x02) != 0) flags |= 0x04;  // contrast
  if ((presence & 0x04) != 0) flags |= 0x20;  // saturation
  if ((presence & 0x08) != 0) flags |= 0x10;  // hue
  if ((presence & 0x10) != 0) flags |= 0x08;  // sharpness
  return flags;
}

bool CNorKestrionConnection::Extend(int32_t command, void* data, int32_t) {
  return GuardHostCall(m_pRoot, false, [&] {
    CKestrionCore* core = Core();
    if (core == nullptr) return false;
    return RunCommand(core, command, static_cast<uint8_t*>(data));
  });
}

// Works in two stages. The first switch finishes the commands that deal with a null record
// themselves and rejects unknown ones; the second handles those that need a record. A new command
// of the second kind must be listed in both, or the first switch's default returns false.
bool CNorKestrionConnection::RunCommand(CKestrionCore* core, int32_t command, uint8_t* data) {
  const int32_t channel = core->CameraIndex();
  switch (command) {
    case 288:  // IPCAM_SET_DEVICE_NAME
      if (data == nullptr) {
        platform::DebugOutputW(
            ">>VARUvuzEzu<< (IPCAM_SET_DEVICE_NAME) (pSetDevName==NULL) return FALSE\n");
        return false;
      }
      return core->SetDeviceName(reinterpret_cast<const char*>(data + 0x14));
    case 323:  // CMD_VS_SET_ONVIF_DEVICE_NAME
      if (data == nullptr) {
        platform::DebugOutputW(
            ">>VARUvuzEzu<< (CMD_VS_SET_ONVIF_DEVICE_NAME) (pInfo==NULL) return FALSE\n");
        return false;
      }
      return core->SetDeviceName(reinterpret_cast<const char*>(data + 0x1A8));
    case 376:  // CMD_VS_ENABLE_ONVIF_EVENT2
      return core->EnableEvent(data);
    case 385:
      return true;
    case 388: {  // IPCAM_GET_ONVIF_VIDEO_SOURCE_COUNT
      if (data == nullptr) {
        platform::DebugOutputW(
            ">>VARUvuzEzu<< (IPCAM_GET_ONVIF_VIDEO_SOURCE_COUNT) (pInfo==NULL) \n");
        return true;
      }
      // Preloaded with the host's own value, because GetAnalogCamCount writes nothing when it
      // finds no count; the record then gets the same number back.
      uint32_t count = ReadU32(data + 4);
      core->GetAnalogCamCount(&count);
      WriteU32(data + 4, count);
      platform::DebugPrintW(
          ">>VARUvuzEzu<< (IPCAM_GET_ONVIF_VIDEO_SOURCE_COUNT) pInfo->dwVidSourceCount(%d) \n",
          static_cast<int>(count));
      return true;
    }
    case 65:
    case 283:
    case 284:
    case 287:
    case 368:
    case 384:
      break;
    default:
      return false;
  }

  // The commands below read or write the host's record.
  if (data == nullptr) return false;
  switch (command) {
    case 65:
      // Copies the full block, so the host's buffer must hold at least sizeof(DeviceChannelBlock)
      // bytes.
      std::memcpy(data, &core->ChannelBlock(), sizeof(DeviceChannelBlock));
      return true;
    case 283:
      core->SetRecordConfig(channel, ReadU32(data + 0x18));
      return true;
    case 284: {
      uint32_t recordSwitch = ReadU32(data + 0xAC);
      uint32_t streamMode = ReadU32(data + 0xB0);
      uint8_t prerecord = data[0xB4];
      // The three values go back into the record only on success; on failure it stays untouched.
      if (!core->GetRecordConfig(channel, &recordSwitch, &streamMode, &prerecord)) return false;
      WriteU32(data + 0xAC, recordSwitch);
      WriteU32(data + 0xB0, streamMode);
      data[0xB4] = prerecord;
      return true;
    }
    case 287: {
      // Done before the type check, so this field is copied even when the command then returns
      // false.
      std::memmove(data + 0x38, data + 0x10, sizeof(uint32_t));
      const std::string& type = core->DeviceTypeText();
      if (type.empty()) return false;
      // Clears the whole field first, so that no rest of a longer earlier name stays behind the
      // new one.
      std::memset(data + 0x3C, 0, kModelNameSize);
      std::memcpy(data + 0x3C, type.data(), std::min(type.size(), kModelNameChars));
      WriteU32(data + 0x34, 0xF0000000u);
      return true;
    }
    case 368:
      // The flag marks the value as supplied, so that a value of 0 can be told from none.
      core->m_dwRtspOptionFlag = 1;
      core->m_dwRtspOptionValue = ReadU32(data + 4);
      return true;
    case 384: {
      NVRChannelTable* table = core->ChannelTable();
      // Copies the pointer itself, not the table: the record receives 8 bytes on a 64-bit build
      // and 4 on a 32-bit one. The table is not duplicated, so the host must not free it.
      std::memcpy(data, &table, sizeof(table));
      return true;
    }
    default:
      return false;
  }
}

bool CNorKestrionConnection::Disconnect(int32_t) {
  return GuardHostCall(m_pRoot, false, [&] {
    CKestrionCore* core = Core();
    return core != nullptr && core->Disconnect();
  });
}

bool CNorKestrionConnection::GetIPCamInfo(DeviceCapability* out, int32_t) {
  return GuardHostCall(m_pRoot, false, [&] {
    CKestrionCore* core = Core();
    if (core == nullptr || out == nullptr) return false;
    std::memcpy(out, &core->Capability(), sizeof(DeviceCapability));
    platform::DebugPrintW(">>VARuvuzEzu<< CNorKestrionConnection::GetIPCamInfo  num_camera=%d\n",
                          static_cast<int>(out->num_camera));
    return true;
  });
}

bool CNorKestrionConnection::Connect(int32_t) {
  return GuardHostCall(m_pRoot, false, [&] {
    CKSWorkerThread* worker = m_pRoot != nullptr ? m_pRoot->WorkerThread() : nullptr;
    if (worker != nullptr) worker->Post(kMsgConnect);
    platform::DebugOutputW(">>VARuvuzEzu<< CNorKestrionConnection::GetIPCamInfo ---A \n");
    return true;
  });
}

bool CNorKestrionConnection::GetChannelBlock(DeviceChannelBlock* out, int32_t) {
  CKestrionCore* core = Core();
  if (core == nullptr || out == nullptr) return false;
  std::memcpy(out, &core->ChannelBlock(), sizeof(DeviceChannelBlock));
  return true;
}

bool CNorKestrionConnection::KeepAlive(int32_t) {
  return GuardHostCall(m_pRoot, false, [&] {
    if (m_pRoot == nullptr) return false;
    CKSWorkerThread* worker = m_pRoot->WorkerThread();
    if (worker != nullptr) worker->Post(kMsgKeepAlive);
    return true;
  });
}

bool CNorKestrionConnection::GetIPCamAttrAdj(uint32_t* out, int32_t channel, int32_t) {
  return GuardHostCall(m_pRoot, true, [&] {
    platform::DebugOutputW(">>VARUvuzEzu<< CNorKestrionConnection::GetIPCamAttrAdj\n");
    if (out != nullptr) *out = 0;
    CKestrionCore* core = Core();
    if (core == nullptr) return true;
    ColorAttribute attribute{};
    uint32_t presence = 0;
    if (core->GetCameraAttribute(channel, &attribute, &presence, false) && out != nullptr) {
      *out = TranslateAttributeFlags(presence);
    }
    return true;
  });
}
