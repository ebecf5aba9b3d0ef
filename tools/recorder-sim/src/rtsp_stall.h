#pragma once

// Stalls of a recorder's RTSP streams: while a channel is stalled its streams send no media,
// video or audio, and their RTSP sessions and connections stay open. Written by the control
// calls, read by the streaming threads for every buffer.

#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

namespace sim {

class RtspStalls {
 public:
  using Clock = std::chrono::steady_clock;

  explicit RtspStalls(size_t channels) : until_(channels, Clock::time_point::min()) {}

  // channel: 0-based, or -1 for every channel. Without a duration the stall lasts until
  // cleared; a new stall of a stalled channel replaces the old one.
  void Set(int channel, std::optional<std::chrono::milliseconds> duration);
  void Clear(int channel);
  bool Stalled(int channel) const;

 private:
  mutable std::mutex mutex_;
  std::vector<Clock::time_point> until_;  // min(): not stalled; max(): until cleared
};

}  // namespace sim
