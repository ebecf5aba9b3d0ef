/*
 * Holds one deadline per channel and compares it with the steady clock, so a stall ends by itself
 * and changes of the system time do not affect it.
 */
#include "rtsp_stall.h"

namespace sim {

void RtspStalls::Set(int channel, std::optional<std::chrono::milliseconds> duration) {
  // Taken once before the loop, so all channels stalled together share the same deadline.
  const Clock::time_point until = duration ? Clock::now() + *duration : Clock::time_point::max();
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < until_.size(); ++i) {
    if (channel < 0 || static_cast<size_t>(channel) == i) until_[i] = until;
  }
}

void RtspStalls::Clear(int channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < until_.size(); ++i) {
    if (channel < 0 || static_cast<size_t>(channel) == i) until_[i] = Clock::time_point::min();
  }
}

// A channel outside the range counts as not stalled, and so does -1, which means all channels only
// in Set and Clear.
bool RtspStalls::Stalled(int channel) const {
  if (channel < 0) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<size_t>(channel) < until_.size() &&
         Clock::now() < until_[static_cast<size_t>(channel)];
}

}  // namespace sim
