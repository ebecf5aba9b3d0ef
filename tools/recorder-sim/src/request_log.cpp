/*
 * Keeps the newest kKept requests under a lock, dropping the oldest as new ones arrive.
 */
#include "request_log.h"

namespace sim {

void RequestLog::Add(LoggedRequest request) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(std::move(request));
  while (entries_.size() > kKept) entries_.pop_front();
}

// Returns a copy, so the caller can read it without the lock.
std::vector<LoggedRequest> RequestLog::Entries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return {entries_.begin(), entries_.end()};
}

void RequestLog::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.clear();
}

}  // namespace sim
