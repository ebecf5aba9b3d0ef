// A host callback-control object that keeps copies of what the media
// callback hands it, for tests on any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "ipcamx-probe/null_callback_ctrl.h"
#include "ipcamx/callbacks.h"
#include "ipcamx/media_records.h"
#include "ipcamx/status_record.h"

struct HostCall {
  int position = 0;  // table position of the host operation
  int32_t kind = 0;  // extension kind, position 9 only
  intptr_t context = 0;
  std::vector<uint8_t> record;  // the record as it arrived
  std::vector<uint8_t> extra;   // MAC record (2) or payload (8 with 0xB008)
  cbInfo status{};              // position 8
};

class MediaHost final : public NullCallbackCtrl {
 public:
  // The frame must not be null, because the mac pointer is read out of the kept record without a
  // check. The record holds just that pointer, so the bytes behind it are copied too, while the
  // callback still runs.
  int32_t OnVideoFrame(void* frame, intptr_t context) override {
    HostCall call = Make(2, frame, sizeof(VideoFrameRecord), context);
    const void* mac;
    // Copied with memcpy because the vector holds plain bytes, not a record object that a cast
    // could name.
    std::memcpy(&mac, call.record.data() + offsetof(VideoFrameRecord, mac), sizeof(mac));
    if (mac != nullptr) {
      const auto* bytes = static_cast<const uint8_t*>(mac);
      call.extra.assign(bytes, bytes + sizeof(MacRecord));
    }
    Keep(std::move(call));
    // Keep has released lock_ by now, so the hook may call CountOf or stop the stream from here
    // without a deadlock on this object.
    if (onFrame) onFrame();
    return 0;
  }
  int32_t OnPicture(void* picture, intptr_t context) override {
    return Keep(Make(3, picture, sizeof(PictureRecord), context));
  }
  int32_t OnAudio(void* audio, intptr_t context) override {
    return Keep(Make(5, audio, sizeof(AudioRecord), context));
  }
  // The status must not be null. The copy in call.status still holds the caller's pData pointer,
  // so a test reads the payload from extra once the callback has returned.
  int32_t OnStatus(cbInfo* status, intptr_t context) override {
    HostCall call = Make(8, status, sizeof(cbInfo), context);
    call.status = *status;
    if (status->ulType == cbInfo::kTypeExtendPayload && status->pData != nullptr) {
      const auto* bytes = static_cast<const uint8_t*>(status->pData);
      call.extra.assign(bytes, bytes + status->ulDataLen);
    }
    return Keep(std::move(call));
  }
  int32_t OnExtendData(int32_t kind, void* data, intptr_t context) override {
    // Null data gives an empty record, yet the call is still kept and counted.
    HostCall call = Make(9, data, data != nullptr ? sizeof(ExtendDataRecord) : 0, context);
    call.kind = kind;
    return Keep(std::move(call));
  }

  // Returns a copy, so a test can walk it while the library's thread goes on adding calls.
  std::vector<HostCall> Calls() const {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }
  size_t CountOf(int position) const {
    std::lock_guard<std::mutex> guard(lock_);
    size_t n = 0;
    for (const HostCall& c : calls_) n += c.position == position ? 1 : 0;
    return n;
  }
  // Counts the total since the last Clear, not new arrivals: to wait for two more, pass
  // CountOf(position) + 2. The result is false on a timeout.
  bool WaitForCount(int position, size_t count, uint32_t timeoutMs = 10000) const {
    std::unique_lock<std::mutex> guard(lock_);
    return cond_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
      size_t n = 0;
      for (const HostCall& c : calls_) n += c.position == position ? 1 : 0;
      return n >= count;
    });
  }
  // Leaves closed_ and whileClosed_ as they are.
  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.clear();
  }
  // Runs on the library's thread after each frame was kept.
  std::function<void()> onFrame;

  // While closed, every call that arrives is counted as a fault.
  void SetClosed(bool closed) { closed_ = closed; }
  size_t CallsWhileClosed() const { return whileClosed_; }

 private:
  static HostCall Make(int position, const void* record, size_t size, intptr_t context) {
    HostCall call;
    call.position = position;
    call.context = context;
    if (record != nullptr) {
      const auto* bytes = static_cast<const uint8_t*>(record);
      call.record.assign(bytes, bytes + size);
    }
    return call;
  }
  // A call that comes while closed is kept as well as counted. Waiters are notified after the lock
  // is released, so they do not wake just to block on it.
  int32_t Keep(HostCall call) {
    if (closed_) ++whileClosed_;
    {
      std::lock_guard<std::mutex> guard(lock_);
      calls_.push_back(std::move(call));
    }
    cond_.notify_all();
    return 0;
  }

  mutable std::mutex lock_;
  mutable std::condition_variable cond_;
  std::vector<HostCall> calls_;
  std::atomic<bool> closed_{false};
  std::atomic<size_t> whileClosed_{0};
};

// Yields a zero value when the field would run past the end: a four-byte field at offset 4 needs a
// record of at least eight bytes.
template <typename T>
T FieldAt(const std::vector<uint8_t>& bytes, size_t offset) {
  T value{};
  if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}
