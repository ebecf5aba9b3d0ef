/*
 * Holds injected faults in the order they were added and hands them out by request path. Take uses
 * up a counted fault, while Active and List only look. Each public method locks the mutex itself,
 * and Matches relies on its caller holding it.
 */
#include "fault_table.h"

#include <algorithm>

namespace sim {

bool FaultTable::Matches(const Fault& f, const std::string& path) {
  if (!f.path.empty() && f.path.back() == '*') {
    return path.compare(0, f.path.size() - 1, f.path, 0, f.path.size() - 1) == 0;
  }
  return f.path == path;
}

void FaultTable::Add(Fault fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.erase(std::remove_if(faults_.begin(), faults_.end(),
                               [&](const Fault& f) { return f.path == fault.path; }),
                faults_.end());
  faults_.push_back(std::move(fault));
  ++generation_;
}

void FaultTable::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  faults_.clear();
  ++generation_;
}

std::optional<Fault> FaultTable::Take(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (!Matches(*it, path)) continue;
    Fault taken = *it;
    // A fault with times 2 goes at the second Take; one added with 0 never counts down.
    if (it->times > 0 && --it->times == 0) faults_.erase(it);
    return taken;
  }
  return std::nullopt;
}

bool FaultTable::Active(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(faults_.begin(), faults_.end(),
                     [&](const Fault& f) { return Matches(f, path); });
}

std::vector<Fault> FaultTable::List() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return faults_;
}

unsigned FaultTable::generation() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return generation_;
}

}  // namespace sim
