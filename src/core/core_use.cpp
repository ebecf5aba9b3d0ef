#include "core/core_use.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace {

// The trackers the calling thread is inside, innermost last.
std::vector<const CoreUseTracker*>& ThreadUses() {
  thread_local std::vector<const CoreUseTracker*> uses;
  return uses;
}

struct HostCallUses {
  int32_t depth = 0;
  // Uses taken for the operations in progress, with the depth that took each.
  std::vector<std::pair<int32_t, CoreUseTracker::Use>> uses;
};

HostCallUses& ThreadHostCalls() {
  thread_local HostCallUses calls;
  return calls;
}

thread_local int32_t t_libraryCallbacks = 0;

}  // namespace

HostCallScope::HostCallScope() {
  ++ThreadHostCalls().depth;
}

HostCallScope::~HostCallScope() {
  HostCallUses& calls = ThreadHostCalls();
  while (!calls.uses.empty() && calls.uses.back().first == calls.depth) calls.uses.pop_back();
  --calls.depth;
}

bool CoreUseTracker::UseForHostCall() {
  HostCallUses& calls = ThreadHostCalls();
  if (calls.depth == 0) return false;
  if (!UsedByThisThread()) calls.uses.emplace_back(calls.depth, Use(*this));
  return true;
}

CoreUseTracker::Use::Use(CoreUseTracker& tracker) : tracker_(&tracker) {
  tracker_->Enter();
}

CoreUseTracker::Use::Use(Use&& other) noexcept : tracker_(other.tracker_) {
  other.tracker_ = nullptr;
}

CoreUseTracker::Use::~Use() {
  if (tracker_ != nullptr) tracker_->Leave();
}

void CoreUseTracker::Enter() {
  ThreadUses().push_back(this);
  std::lock_guard<std::mutex> guard(mutex_);
  ++users_;
}

void CoreUseTracker::Leave() {
  auto& uses = ThreadUses();
  auto found = std::find(uses.rbegin(), uses.rend(), this);
  if (found != uses.rend()) uses.erase(std::next(found).base());
  std::lock_guard<std::mutex> guard(mutex_);
  --users_;
  // Notified under the lock: the waiter may free the tracker as soon as it
  // sees the count drop.
  idle_.notify_all();
}

bool CoreUseTracker::UsedByThisThread() const {
  const auto& uses = ThreadUses();
  return std::find(uses.begin(), uses.end(), this) != uses.end();
}

bool CoreUseTracker::WaitUntilUnused(uint32_t timeoutMs) {
  const auto& uses = ThreadUses();
  const int32_t own = static_cast<int32_t>(std::count(uses.begin(), uses.end(), this));
  std::unique_lock<std::mutex> guard(mutex_);
  return idle_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return users_ <= own; });
}

LibraryCallbackScope::LibraryCallbackScope() {
  ++t_libraryCallbacks;
}

LibraryCallbackScope::~LibraryCallbackScope() {
  --t_libraryCallbacks;
}

bool LibraryCallbackScope::Active() {
  return t_libraryCallbacks > 0;
}
