#pragma once

// The requests the recorder received on its API paths, oldest first, bounded.

#include <deque>
#include <mutex>
#include <vector>

#include "recorder_sim/recorder_sim.h"

namespace sim {

class RequestLog {
 public:
  static constexpr size_t kKept = 10000;

  void Add(LoggedRequest request);
  std::vector<LoggedRequest> Entries() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::deque<LoggedRequest> entries_;
};

}  // namespace sim
