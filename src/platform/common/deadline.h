// A wait bound in milliseconds, kInfinite meaning none.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/event.h"

namespace platform::detail {

class Deadline {
 public:
  explicit Deadline(uint32_t timeoutMs)
      : infinite_(timeoutMs == kInfinite),
        end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)) {}

  // Waits on cond until pred holds or the bound passes; returns pred().
  template <typename Pred>
  bool WaitFor(std::condition_variable& cond, std::unique_lock<std::mutex>& lock, Pred pred) const {
    if (infinite_) {
      cond.wait(lock, pred);
      return true;
    }
    return cond.wait_until(lock, end_, pred);
  }

 private:
  bool infinite_;
  std::chrono::steady_clock::time_point end_;
};

}  // namespace platform::detail
