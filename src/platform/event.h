// Auto-reset events and multi-object waits.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <vector>

namespace platform {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr int kWaitTimeout = -1;

namespace detail {
struct EventWaiter;
}

class AutoResetEvent {
 public:
  explicit AutoResetEvent(bool signalled = false) : signalled_(signalled) {}
  AutoResetEvent(const AutoResetEvent&) = delete;
  AutoResetEvent& operator=(const AutoResetEvent&) = delete;

  void Set();
  void Reset();
  // True when the event was signalled (and is now reset); false on time-out.
  bool Wait(uint32_t timeoutMs);

 private:
  friend int WaitAny(std::initializer_list<AutoResetEvent*>, uint32_t);
  std::mutex mutex_;
  std::condition_variable cond_;
  bool signalled_;
  std::vector<detail::EventWaiter*> waiters_;  // WaitAny calls blocked on this event
};

// Waits until one of the events is signalled; returns its position (and
// resets that one event) or kWaitTimeout.
int WaitAny(std::initializer_list<AutoResetEvent*> events, uint32_t timeoutMs);

}  // namespace platform
