#pragma once

// Faults injected per path; a fault with a count is used up by that many requests.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "recorder_sim/recorder_sim.h"

namespace sim {

class FaultTable {
 public:
  void Add(Fault fault);  // replaces a fault of the same path
  void Clear();
  std::optional<Fault> Take(const std::string& path);  // the fault that applies now
  bool Active(const std::string& path) const;          // whether one still applies
  std::vector<Fault> List() const;
  unsigned generation() const;  // changes with every Add and Clear

 private:
  static bool Matches(const Fault& f, const std::string& path);

  mutable std::mutex mutex_;
  std::vector<Fault> faults_;
  unsigned generation_ = 0;
};

}  // namespace sim
