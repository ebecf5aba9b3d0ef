/*
 * Passes messages between threads through one queue guarded by a mutex. Post appends, and Wait
 * removes the oldest message whose id lies within first and last, both inclusive, leaving the
 * others in order.
 */
#include "platform/message_queue.h"

#include <algorithm>

#include "platform/common/deadline.h"

namespace platform {

void MessageQueue::Post(uint32_t id, uintptr_t wparam, intptr_t lparam) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    queue_.push_back(Message{id, wparam, lparam});
  }
  // Waiters may want different ranges: wake them all.
  cond_.notify_all();
}

bool MessageQueue::Wait(uint32_t first, uint32_t last, Message& out, uint32_t timeoutMs) {
  const detail::Deadline deadline(timeoutMs);
  std::unique_lock<std::mutex> lock(mutex_);
  auto match = queue_.end();
  // The lock is held again when WaitFor returns, so match stays valid until the erase below.
  const bool found = deadline.WaitFor(cond_, lock, [&] {
    match = std::find_if(queue_.begin(), queue_.end(),
                         [&](const Message& m) { return m.id >= first && m.id <= last; });
    return match != queue_.end();
  });
  // On time-out out is left unchanged.
  if (!found) return false;
  out = *match;
  queue_.erase(match);
  return true;
}

size_t MessageQueue::Pending() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return queue_.size();
}

}  // namespace platform
