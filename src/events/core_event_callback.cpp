// The connection's side of the event reports: the host's status callback,
// the stream-start video-loss report and the heartbeat report.
#include <algorithm>
#include <cstring>

#include "core/kestrion_core.h"
#include "events/event_reports.h"
#include "events/ks_event_handler.h"
#include "host/nor_kestrion_object.h"
#include "ipcamx/device_capability.h"
#include "ipcamx/status_record.h"
#include "platform/debug_output.h"

namespace {

constexpr uint32_t kTypeHeartbeat = 0x80B2;

// Log lines show pointers as 32-bit numbers, as on the host's platform.
int PointerNumber(const void* p) {
  return static_cast<int>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)));
}

}  // namespace

int32_t CKestrionCore::EventCallback(cbInfo* record) {
  CNorKestrionObject* main = m_pMainObj;
  IIPCamXCallbackCtrl* ctrl = main != nullptr ? main->CallbackCtrl() : nullptr;
  if (ctrl != nullptr) {
    ctrl->OnStatus(record, 0);
    return 1;
  }
  const uint32_t type = record != nullptr ? record->ulType : 0;
  if (main != nullptr) {
    platform::DebugOutputW(platform::Format(
        ">>NorIPCamKestrion<< CKestrionCore::EventCallback failed m_nIndex(%d), m_pMainObj(%d) "
        "m_pMainObj->m_pCallbackCtrl(%d) ulType(%d:0x%x)\n",
        m_ipcam_index, PointerNumber(main), PointerNumber(ctrl), static_cast<int>(type), type));
  } else {
    platform::DebugOutputW(platform::Format(
        ">>NorIPCamKestrion<< CKestrionCore::EventCallback failed m_nIndex(%d), m_pMainObj(%d) "
        "ulType(%d:0x%x)\n",
        m_ipcam_index, PointerNumber(main), static_cast<int>(type), type));
  }
  return 0;
}

void CKestrionCore::ReportStreamStartVideoLoss() {
  std::lock_guard<std::recursive_mutex> guard(m_eventStateLock);
  CNorKestrionObject* main = m_pMainObj;
  IIPCamXCallbackCtrl* ctrl = main != nullptr ? main->CallbackCtrl() : nullptr;
  const size_t channels = std::min<size_t>(Capability().num_camera, m_EventState.size());
  for (size_t i = 0; i < channels; ++i) {
    KSCameraState& state = m_EventState[i];
    state.byVideoLossMark = 0;
    if (ctrl == nullptr) continue;
    VideoLossEventData data;
    std::memset(&data, 0, sizeof(data));
    data.channel = static_cast<uint16_t>(i);
    data.lost = state.byVideoLoss;
    cbInfo record;
    std::memset(&record, 0, sizeof(record));
    record.iCamNum = static_cast<int32_t>(i);
    record.ulType = state.byVideoLoss != 0 ? cbInfo::kTypeVideoLost : cbInfo::kTypeVideoPresent;
    record.pData = &data;
    record.ulDataLen = sizeof(data);
    record.stTime = event_reports::HostTime(state.stChangeTime);
    ctrl->OnStatus(&record, 0);
  }
}

void CKestrionCore::ReportHeartbeat() {
  cbInfo record;
  std::memset(&record, 0, sizeof(record));
  record.iCamNum = m_ipcam_index;
  record.ulType = kTypeHeartbeat;
  record.stTime = event_reports::HostTime(platform::UtcTime());
  EventCallback(&record);
}

void CKestrionCore::ForceEventCallback() {
  CKSEventHandler::ForceCallback(this);
}

int32_t CKestrionCore::ForceEventCallbackIO() {
  return CKSEventHandler::ForceCallbackIO(this);
}

uint32_t CKestrionCore::AlarmInCountForEvents() {
  return Capability().wAlarmInCount;
}
