/*
 * Records what the plug-in calls on the host's two callback objects. ProbeConnCallback keeps the
 * first connect outcome and wakes Wait; the methods of ProbeCallbackCtrl pass their table position
 * to Record, which counts it. Each object guards its state with its own mutex, and the readers
 * return copies, so a result does not change while calls keep coming.
 */
#include "host_callbacks.h"

#include <chrono>
#include <cstring>

#include "ipcamx/status_record.h"

int32_t ProbeConnCallback::OnConnectResult(int32_t result, int32_t reserved, IIPCamXObject* object,
                                           DeviceCapability* capability) {
  std::lock_guard<std::mutex> guard(mutex_);
  ++calls_;
  // Only the first call fills the outcome; later ones just raise its call count, so a second
  // callback shows as calls == 2.
  if (!outcome_) {
    ConnectOutcome outcome;
    outcome.result = result;
    outcome.reserved = reserved;
    outcome.object = object;
    if (capability != nullptr) {
      std::memcpy(&outcome.capability, capability, sizeof(DeviceCapability));
      outcome.hasCapability = true;
    }
    outcome_ = outcome;
  }
  outcome_->calls = calls_;
  arrived_.notify_all();
  return 0;
}

std::optional<ConnectOutcome> ProbeConnCallback::Wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate lets a result that came before Wait return at once and keeps a spurious wake-up
  // from ending the wait early.
  arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                    [this] { return outcome_.has_value(); });
  return outcome_;
}

int ProbeConnCallback::Calls() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return calls_;
}

void ProbeCallbackCtrl::Record(ControlCall call) {
  // Must run on the calling thread, which is the one being recorded; callers leave this field
  // default.
  call.thread = std::this_thread::get_id();
  std::lock_guard<std::mutex> guard(mutex_);
  ++counts_[static_cast<size_t>(call.position)];
  // Counting goes on after the list is full: 300 calls give a total of 300 but 256 kept entries,
  // which bounds the memory.
  if (calls_.size() < kKeptCalls) calls_.push_back(call);
}

int32_t ProbeCallbackCtrl::Reserved0(void*, intptr_t) {
  Record({0, {}});
  return 0;
}
int32_t ProbeCallbackCtrl::Reserved1(void*, intptr_t) {
  Record({1, {}});
  return 0;
}
int32_t ProbeCallbackCtrl::OnVideoFrame(void*, intptr_t) {
  Record({2, {}});
  return 0;
}
int32_t ProbeCallbackCtrl::OnPicture(void*, intptr_t) {
  Record({3, {}});
  return 0;
}
int32_t ProbeCallbackCtrl::Reserved4(void*, intptr_t) {
  Record({4, {}});
  return 0;
}
int32_t ProbeCallbackCtrl::OnAudio(void*, intptr_t) {
  Record({5, {}});
  return 0;
}
int32_t ProbeCallbackCtrl::Reserved6(void*, intptr_t) {
  Record({6, {}});
  return 0;
}
int32_t ProbeCallbackCtrl::Reserved7(void*, intptr_t) {
  Record({7, {}});
  return 0;
}
int32_t ProbeCallbackCtrl::OnStatus(cbInfo* status, intptr_t) {
  ControlCall call{8, {}};
  // The needed fields are copied here and the pointer is not kept. A null record is still counted,
  // with type and camera 0.
  if (status != nullptr) {
    call.statusType = status->ulType;
    call.camera = status->iCamNum;
  }
  Record(call);
  return 0;
}
int32_t ProbeCallbackCtrl::OnExtendData(int32_t kind, void*, intptr_t) {
  ControlCall call{9, {}};
  call.kind = kind;
  Record(call);
  return 0;
}

std::array<uint64_t, ProbeCallbackCtrl::kPositions> ProbeCallbackCtrl::Counts() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return counts_;
}

std::vector<ControlCall> ProbeCallbackCtrl::Calls() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return calls_;
}

const char* ControlPositionName(int position) {
  // Indexed from 0 but numbered from 1, so position 4 is "reserved 5".
  static const char* const kNames[ProbeCallbackCtrl::kPositions] = {
      "reserved 1", "reserved 2", "video frames", "pictures", "reserved 5",
      "audio",      "reserved 7", "reserved 8",   "status",   "extension data"};
  return position >= 0 && position < ProbeCallbackCtrl::kPositions ? kNames[position] : "?";
}
