/*
 * Numbers state changes, keeps the latest ones and translates between positions and the cursors
 * readers hold. Append stamps a change with head_ and then advances it, so a cursor at head has
 * seen everything. PositionOf must accept a cursor before Since is asked for the changes from
 * there on.
 */
#include "event_journal.h"

#include <algorithm>

namespace sim {
namespace {
constexpr size_t kReadersKept = 4096;
}

void EventJournal::Append(Kind kind, std::chrono::system_clock::time_point time,
                          Json::Value element) {
  entries_.push_back(Entry{head_, kind, time, std::move(element)});
  ++head_;
  while (entries_.size() > kKept) entries_.pop_front();
}

int EventJournal::NewReader() {
  const int id = nextReader_++;
  readers_.push_back(id);
  while (readers_.size() > kReadersKept) readers_.pop_front();
  return id;
}

bool EventJournal::KnownReader(int readerId) const {
  return std::find(readers_.begin(), readers_.end(), readerId) != readers_.end();
}

// Position 2345 becomes sequence 345 in lap 2, and PositionOf turns that back into 2 * 1000 + 345.
EventCursor EventJournal::CursorAt(int readerId, uint64_t position) const {
  return EventCursor{readerId, static_cast<int>(position % kLap),
                     static_cast<int>(position / kLap)};
}

std::optional<uint64_t> EventJournal::PositionOf(const EventCursor& cursor) const {
  if (!KnownReader(cursor.readerId)) return std::nullopt;
  if (cursor.sequence < 0 || cursor.sequence >= kLap || cursor.lapNumber < 0) return std::nullopt;
  const uint64_t position =
      static_cast<uint64_t>(cursor.lapNumber) * kLap + static_cast<uint64_t>(cursor.sequence);
  if (position > head_) return std::nullopt;
  // After 1500 changes the oldest kept is 500, so a cursor at 499 is refused.
  const uint64_t oldest = entries_.empty() ? head_ : entries_.front().position;
  if (position < oldest) return std::nullopt;
  return position;
}

std::vector<const EventJournal::Entry*> EventJournal::Since(uint64_t position) const {
  std::vector<const Entry*> out;
  for (const Entry& e : entries_) {
    // The pointers lead into entries_ and hold only until Append drops the entry.
    if (e.position >= position) out.push_back(&e);
  }
  return out;
}

}  // namespace sim
