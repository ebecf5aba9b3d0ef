// The connection's side of the event reports: the host's status callback,
// the stream-start video-loss report and the heartbeat report.
#include <algorithm>
#include <cstring>
#include <vector>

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
  // Once a release has begun the host hears nothing more of the connection,
  // whichever thread was about to report; the use makes a release wait for
  // a call already under way.
  CoreUseTracker::Use use(m_uses);
  if (Releasing()) return 0;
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
        m_ipcam_index.load(), PointerNumber(main), PointerNumber(ctrl), static_cast<int>(type),
        type));
  } else {
    platform::DebugOutputW(platform::Format(
        ">>NorIPCamKestrion<< CKestrionCore::EventCallback failed m_nIndex(%d), m_pMainObj(%d) "
        "ulType(%d:0x%x)\n",
        m_ipcam_index.load(), PointerNumber(main), static_cast<int>(type), type));
  }
  return 0;
}

void CKestrionCore::ReportStreamStartVideoLoss() {
  CoreUseTracker::Use use(m_uses);
  struct Channel {
    uint8_t lost;
    platform::SystemTime time;
  };
  std::vector<Channel> channels;
  {
    // The states are copied under the lock; the host is called after it.
    std::lock_guard<std::recursive_mutex> guard(m_eventStateLock);
    const size_t count = std::min<size_t>(Capability().num_camera, m_EventState.size());
    channels.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      KSCameraState& state = m_EventState[i];
      state.byVideoLossMark = 0;
      channels.push_back({state.byVideoLoss, state.stChangeTime});
    }
  }
  CNorKestrionObject* main = m_pMainObj;
  IIPCamXCallbackCtrl* ctrl = main != nullptr ? main->CallbackCtrl() : nullptr;
  for (size_t i = 0; i < channels.size(); ++i) {
    if (ctrl == nullptr || Releasing()) return;
    VideoLossEventData data;
    std::memset(&data, 0, sizeof(data));
    data.channel = static_cast<uint16_t>(i);
    data.lost = channels[i].lost;
    cbInfo record;
    std::memset(&record, 0, sizeof(record));
    record.iCamNum = static_cast<int32_t>(i);
    record.ulType = channels[i].lost != 0 ? cbInfo::kTypeVideoLost : cbInfo::kTypeVideoPresent;
    record.pData = &data;
    record.ulDataLen = sizeof(data);
    record.stTime = event_reports::HostTime(channels[i].time);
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

// The host may disconnect from inside the reports these make; the use
// hands that release on instead of freeing the core under this call.
void CKestrionCore::ForceEventCallback() {
  CoreUseTracker::Use use(m_uses);
  CKSEventHandler::ForceCallback(this);
}

int32_t CKestrionCore::ForceEventCallbackIO() {
  CoreUseTracker::Use use(m_uses);
  return CKSEventHandler::ForceCallbackIO(this);
}

uint32_t CKestrionCore::SettledCameraCount() {
  return m_bCapabilityPending ? 0 : Capability().num_camera;
}

uint16_t CKestrionCore::SettledAlarmOutCount() {
  return m_bCapabilityPending ? 0 : Capability().wAlarmOutCount;
}

uint32_t CKestrionCore::AlarmInCountForEvents() {
  return Capability().wAlarmInCount;
}
