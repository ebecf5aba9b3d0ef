// The connection callback of a test host: the outcome of one connect.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "ipcamx/callbacks.h"

class OutcomeWaiter final : public IIPCamXConnCallback {
 public:
  int32_t OnConnectResult(int32_t result, int32_t, IIPCamXObject*, DeviceCapability*) override {
    std::lock_guard<std::mutex> guard(lock_);
    result_ = result;
    arrived_.notify_all();
    return 0;
  }
  // Waits at most 20 seconds and returns the stored result, or an empty optional if none came.
  // Testing result_ in the predicate also covers a result that arrived before the wait began, and
  // spurious wakeups.
  std::optional<int32_t> Wait() {
    std::unique_lock<std::mutex> guard(lock_);
    arrived_.wait_for(guard, std::chrono::seconds(20), [this] { return result_.has_value(); });
    return result_;
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  std::optional<int32_t> result_;
};
