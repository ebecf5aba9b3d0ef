// The full current state for a connection's host on request: when the host
// hands over a callback-control object, and when it asks for the I/O state.
#include <algorithm>
#include <cstring>

#include "core/kestrion_core.h"
#include "events/event_list_item.h"
#include "events/event_reports.h"
#include "events/ks_event_handler.h"
#include "platform/debug_output.h"

// Replays the current recording, motion, I/O and playback state to one connection's host, changed
// or not. It copies what the event thread last left in the item while holding the handler lock and
// then the item lock, drops both, and only then reports. A null core or a connection without an
// item gives 0; every later path returns 1.
int32_t CKSEventHandler::ForceCallback(CKestrionCore* core) {
  if (core == nullptr) {
    platform::DebugOutputW(">>VARUvuzEzu<< CKSEventHandler::ForceCallback fail NULL Core\n");
    return 0;
  }
  std::unique_lock<platform::RecursiveTimedMutex> guard(Lock());
  std::shared_ptr<KSEventListItem> item = FindItem(*core);
  if (!item) {
    const IPCamXConnInfo& info = core->ConnInfo();
    platform::DebugOutputA(platform::Format(
        ">>VARUvuzEzu<< CKSEventHandler::ForceCallback failed (cannot find event list item) "
        "token(%s) ip(%s) port(%d) \n",
        core->ProfileToken(), std::string(info.szIP, strnlen(info.szIP, sizeof(info.szIP))).c_str(),
        static_cast<int>(info.wCmdPort)));
    return 0;
  }
  std::unique_lock<std::recursive_mutex> itemGuard(item->m_itemLock);
  CKestrionCore* eventCore = item->coreList.empty() ? nullptr : item->coreList.front();
  // The head of the list gets no forced reports: the call succeeds and its host is left to the
  // event thread's own reports.
  if (eventCore == core) return 1;

  // A copy: the forced reports leave the marks of the recorder's state alone.
  KSCameraStateArray states{};
  // The event thread frees the item's array when it ends; the head connection's own copy then
  // stands in, read under that connection's state lock. With neither source the states stay zero
  // and the reports still go out.
  const bool fromItem = item->m_pCameraState != nullptr;
  if (fromItem) {
    states = *item->m_pCameraState;
  } else if (eventCore != nullptr) {
    std::lock_guard<std::recursive_mutex> stateGuard(eventCore->EventStateLock());
    states = eventCore->EventState();
  }
  if (eventCore == nullptr) {
    platform::DebugOutputW(
        ">>VARUvuzEzu<< CKSEventHandler::ForceCallback failed (cannot get HEAD EVENT CORE)\n");
  }
  uint8_t motion = 0;
  platform::SystemTime motionTime{};
  const int32_t channel = core->CameraIndex();
  // A channel outside the array keeps motion 0 and an all-zero time, and ForcedMotion is still
  // called with them.
  if (channel >= 0 && static_cast<size_t>(channel) < states.size()) {
    motion = states[static_cast<size_t>(channel)].byMotion;
    motionTime = states[static_cast<size_t>(channel)].stChangeTime;
  }
  // PrepareIO writes these three under the item lock, so reading them under it cannot mix two
  // passes.
  const platform::SystemTime ioTime = item->m_stLastIOTime;
  const uint32_t inputs = item->m_dwInputMask;
  const uint32_t outputs = item->m_dwOutputMask;
  const int32_t playback = item->m_bLocalPlayback;
  // What the reports need is copied; the host is called with no lock held.
  itemGuard.unlock();
  guard.unlock();
  platform::DebugOutputW(platform::Format(
      ">>VARUvuzEzu<< CKSEventHandler::ForceCallback -a  m_bLocalPlayback(%d)\n", playback));

  platform::DebugOutputW(fromItem ? ">>VARUvuzEzu<< CKSEventHandler::ForceCallback -b--1\n"
                                  : ">>VARUvuzEzu<< CKSEventHandler::ForceCallback -b--2\n");
  if (event_reports::Recording(*core, states, true)) {
    // The forced record reported the recording state: the connection's own
    // mark is spent too.
    const int32_t own = core->CameraIndex();
    if (own >= 0 && static_cast<size_t>(own) < kCameraStateCount) {
      // The item lock is already released, so the state lock alone keeps this write apart from the
      // event thread merging marks into the same copy.
      std::lock_guard<std::recursive_mutex> stateGuard(core->EventStateLock());
      core->EventState()[static_cast<size_t>(own)].byRecordingMark = 0;
    }
  }
  event_reports::ForcedMotion(*core, motion, motionTime);
  event_reports::ForcedIOTrigger(*core, ioTime, inputs, outputs);
  platform::DebugOutputA(platform::Format(
      ">>VARUvuzEzu<< CKSEventHandler::ForceCallback -b2--1 token(%s) m_bLocalPlayback(%d)\n",
      core->ProfileToken(), playback));
  // Sent even when playback did not change, unlike ReportCore, which needs a changed value.
  event_reports::Playback(*core, playback);
  return 1;
}

// Repeats only the last I/O masks and their time. Unlike ForceCallback it also serves the head of
// the list, and an empty list is logged without stopping the report.
int32_t CKSEventHandler::ForceCallbackIO(CKestrionCore* core) {
  if (core == nullptr) {
    platform::DebugOutputW(">>VARUvuzEzu<< CKSEventHandler::ForceCallbackIO fail NULL Core\n");
    return 0;
  }
  std::unique_lock<platform::RecursiveTimedMutex> guard(Lock());
  std::shared_ptr<KSEventListItem> item = FindItem(*core);
  if (!item) {
    platform::DebugOutputW(
        ">>VARUvuzEzu<< CKSEventHandler::ForceCallbackIO failed (cannot find event list item)\n");
    return 0;
  }
  std::unique_lock<std::recursive_mutex> itemGuard(item->m_itemLock);
  if (item->coreList.empty()) {
    platform::DebugOutputW(
        ">>VARUvuzEzu<< CKSEventHandler::ForceCallbackIO failed (cannot get HEAD EVENT CORE)\n");
  }
  platform::DebugOutputW(">>VARUvuzEzu<< CKSEventHandler::ForceCallbackIO -a\n");
  platform::DebugOutputW(">>VARUvuzEzu<< CKSEventHandler::ForceCallbackIO -b\n");
  const platform::SystemTime ioTime = item->m_stLastIOTime;
  const uint32_t inputs = item->m_dwInputMask;
  const uint32_t outputs = item->m_dwOutputMask;
  itemGuard.unlock();
  guard.unlock();
  event_reports::ForcedIOTrigger(*core, ioTime, inputs, outputs);
  return 1;
}
