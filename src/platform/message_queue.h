// A thread's message queue: post from any thread, wait for a message whose
// number lies in a range.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace platform {

struct Message {
  uint32_t id = 0;
  uintptr_t wparam = 0;
  intptr_t lparam = 0;
};

class MessageQueue {
 public:
  void Post(uint32_t id, uintptr_t wparam = 0, intptr_t lparam = 0);
  // Takes the oldest message with first <= id <= last; others stay queued.
  // Returns false on time-out.
  bool Wait(uint32_t first, uint32_t last, Message& out, uint32_t timeoutMs);
  size_t Pending() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cond_;
  std::deque<Message> queue_;
};

}  // namespace platform
