/*
 * Builds a recursive lock from a plain mutex, a condition variable, an owner and a depth. mutex_
 * guards the bookkeeping just briefly; the lock itself is held while depth_ is above 0.
 */
#include "platform/mutex.h"

namespace platform {

void RecursiveTimedMutex::lock() {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> guard(mutex_);
  if (depth_ > 0 && owner_ == self) {
    ++depth_;
    return;
  }
  cond_.wait(guard, [this] { return depth_ == 0; });
  owner_ = self;
  depth_ = 1;
}

bool RecursiveTimedMutex::try_lock() {
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard<std::mutex> guard(mutex_);
  if (depth_ > 0 && owner_ != self) return false;
  // The lock is either free or already held by this thread.
  owner_ = self;
  ++depth_;
  return true;
}

void RecursiveTimedMutex::unlock() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    // Only the owner unlocks; anything else is a caller's fault left alone.
    if (depth_ == 0 || owner_ != std::this_thread::get_id()) return;
    if (--depth_ > 0) return;
    owner_ = std::thread::id();
  }
  // One wake-up is enough, as a single thread can take the lock.
  cond_.notify_one();
}

}  // namespace platform
