/*
 * Answers tick and wall-time queries from a test hook when one is set, and from the operating
 * system otherwise. Readers check an atomic flag first and take the mutex just to copy the hook,
 * which then runs unlocked. The setters change flag and hook under that same mutex, so a reader
 * that sees a new flag waits until the matching hook is in place.
 */
#include <atomic>
#include <mutex>
#include <utility>

#include "platform/clock.h"
#include "platform/common/clock_source.h"

namespace platform {
namespace {

struct Hooks {
  std::mutex mutex;
  std::function<uint32_t()> tick;
  std::function<SystemTime(bool)> time;
  // Lets the common case skip the lock.
  std::atomic<bool> tickSet{false};
  std::atomic<bool> timeSet{false};
};

Hooks& TheHooks() {
  // Built on first use, so the hooks exist even for a call made during static initialisation.
  static Hooks hooks;
  return hooks;
}

}  // namespace

uint32_t TickCount() {
  Hooks& hooks = TheHooks();
  if (hooks.tickSet.load(std::memory_order_acquire)) {
    std::function<uint32_t()> source;
    {
      std::lock_guard<std::mutex> guard(hooks.mutex);
      source = hooks.tick;
    }
    // The hook may have been cleared between the flag check and the copy; an empty copy falls
    // through to the system clock.
    if (source) return source();
  }
  return detail::OsTickCount();
}

namespace {

SystemTime Now(bool utc) {
  Hooks& hooks = TheHooks();
  if (hooks.timeSet.load(std::memory_order_acquire)) {
    std::function<SystemTime(bool)> source;
    {
      std::lock_guard<std::mutex> guard(hooks.mutex);
      source = hooks.time;
    }
    if (source) return source(utc);
  }
  return detail::OsTime(utc);
}

}  // namespace

SystemTime LocalTime() {
  return Now(false);
}
SystemTime UtcTime() {
  return Now(true);
}

void SetTickSourceForTest(std::function<uint32_t()> source) {
  Hooks& hooks = TheHooks();
  std::lock_guard<std::mutex> guard(hooks.mutex);
  hooks.tickSet.store(static_cast<bool>(source), std::memory_order_release);
  hooks.tick = std::move(source);
}

void SetTimeSourceForTest(std::function<SystemTime(bool utc)> source) {
  Hooks& hooks = TheHooks();
  std::lock_guard<std::mutex> guard(hooks.mutex);
  hooks.timeSet.store(static_cast<bool>(source), std::memory_order_release);
  hooks.time = std::move(source);
}

}  // namespace platform
