#pragma once

// The recorder's record of state changes for "/API/Event/Check". Positions count every change
// since start; a cursor names a position as sequence (within a lap of kLap changes) and lap
// number. Readers get an id with their first full-state answer.

#include <json/value.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace sim {

struct EventCursor {
  int readerId = 0;
  int sequence = 0;
  int lapNumber = 0;
};

class EventJournal {
 public:
  static constexpr int kLap = 1000;
  static constexpr size_t kKept = 1000;  // changes kept for readers that fall behind

  enum class Kind { kChannel, kInput, kOutput, kPlayback };
  struct Entry {
    uint64_t position = 0;
    Kind kind = Kind::kChannel;
    std::chrono::system_clock::time_point time;
    Json::Value element;  // the alarm_list element as it was at the change (not for kOutput)
  };

  void Append(Kind kind, std::chrono::system_clock::time_point time, Json::Value element);
  uint64_t head() const { return head_; }

  int NewReader();
  bool KnownReader(int readerId) const;

  EventCursor CursorAt(int readerId, uint64_t position) const;
  // The position a cursor names, when it is one this journal still covers.
  std::optional<uint64_t> PositionOf(const EventCursor& cursor) const;
  std::vector<const Entry*> Since(uint64_t position) const;

 private:
  uint64_t head_ = 0;
  std::deque<Entry> entries_;
  int nextReader_ = 1;
  std::deque<int> readers_;
};

}  // namespace sim
