// A connection callback that keeps the first outcome for a test to wait on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "ipcamx/ipcamx.h"

class OutcomeCallback final : public IIPCamXConnCallback {
 public:
  int32_t OnConnectResult(int32_t result, int32_t, IIPCamXObject*, DeviceCapability*) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (result_ < 0) result_ = result;
    cond_.notify_all();
    return 0;
  }
  // The outcome, or -1 when none arrived within the bound.
  int32_t Wait(std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> guard(lock_);
    cond_.wait_for(guard, bound, [this] { return result_ >= 0; });
    return result_;
  }

 private:
  std::mutex lock_;
  std::condition_variable cond_;
  int32_t result_ = -1;
};
