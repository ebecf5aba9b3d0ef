#include <algorithm>
#include <cstddef>

#include "platform/common/deadline.h"
#include "platform/event.h"

namespace platform {
namespace detail {

// One blocked WaitAny: every event it waits on pokes it when set.
struct EventWaiter {
  std::mutex mutex;
  std::condition_variable cond;
  bool poked = false;

  void Poke() {
    std::lock_guard<std::mutex> guard(mutex);
    poked = true;
    cond.notify_one();
  }
};

}  // namespace detail

void AutoResetEvent::Set() {
  std::lock_guard<std::mutex> guard(mutex_);
  signalled_ = true;
  cond_.notify_one();
  for (detail::EventWaiter* waiter : waiters_) waiter->Poke();
}

void AutoResetEvent::Reset() {
  std::lock_guard<std::mutex> guard(mutex_);
  signalled_ = false;
}

bool AutoResetEvent::Wait(uint32_t timeoutMs) {
  const detail::Deadline deadline(timeoutMs);
  std::unique_lock<std::mutex> lock(mutex_);
  if (!deadline.WaitFor(cond_, lock, [this] { return signalled_; })) return false;
  signalled_ = false;
  return true;
}

int WaitAny(std::initializer_list<AutoResetEvent*> events, uint32_t timeoutMs) {
  const detail::Deadline deadline(timeoutMs);
  detail::EventWaiter waiter;
  // Takes a signalled event (lowest position first); registers the waiter
  // with the events before it when `enlist` is set.
  auto scan = [&](bool enlist) -> size_t {
    size_t position = 0;
    for (AutoResetEvent* event : events) {
      std::lock_guard<std::mutex> guard(event->mutex_);
      if (event->signalled_) {
        event->signalled_ = false;
        break;
      }
      if (enlist) event->waiters_.push_back(&waiter);
      ++position;
    }
    return position;
  };
  auto withdraw = [&](size_t count) {
    size_t i = 0;
    for (AutoResetEvent* event : events) {
      if (i++ == count) break;
      std::lock_guard<std::mutex> guard(event->mutex_);
      auto& list = event->waiters_;
      list.erase(std::remove(list.begin(), list.end(), &waiter), list.end());
    }
  };
  for (;;) {
    // Checking and registering under each event's lock means a Set that
    // comes after the check always finds the waiter.
    const size_t position = scan(true);
    if (position < events.size()) {
      withdraw(position);
      return static_cast<int>(position);
    }
    bool poked;
    {
      std::unique_lock<std::mutex> lock(waiter.mutex);
      poked = deadline.WaitFor(waiter.cond, lock, [&] { return waiter.poked; });
      waiter.poked = false;
    }
    withdraw(events.size());
    if (!poked) {
      // An event set right at the bound still counts.
      const size_t last = scan(false);
      return last < events.size() ? static_cast<int>(last) : kWaitTimeout;
    }
  }
}

}  // namespace platform
