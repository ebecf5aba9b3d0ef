// A recursive mutex whose waits can be bounded, built from a plain mutex and
// a condition variable. std::recursive_timed_mutex does the same job, but its
// timed lock goes through a call ThreadSanitizer does not see, so every
// unlock after a timed lock is reported as a fault; this one is seen whole.
// Meets the standard's TimedLockable: std::unique_lock and
// std::lock_guard work with it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace platform {

class RecursiveTimedMutex {
 public:
  RecursiveTimedMutex() = default;
  RecursiveTimedMutex(const RecursiveTimedMutex&) = delete;
  RecursiveTimedMutex& operator=(const RecursiveTimedMutex&) = delete;

  void lock();
  bool try_lock();
  void unlock();

  template <typename Rep, typename Period>
  bool try_lock_for(const std::chrono::duration<Rep, Period>& timeout) {
    return try_lock_until(std::chrono::steady_clock::now() + timeout);
  }

  template <typename Clock, typename Duration>
  bool try_lock_until(const std::chrono::time_point<Clock, Duration>& deadline) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(mutex_);
    if (depth_ > 0 && owner_ == self) {
      ++depth_;
      return true;
    }
    if (!cond_.wait_until(guard, deadline, [this] { return depth_ == 0; })) return false;
    owner_ = self;
    depth_ = 1;
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::thread::id owner_;
  uint32_t depth_ = 0;
};

}  // namespace platform
