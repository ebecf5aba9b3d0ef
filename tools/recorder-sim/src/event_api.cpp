// "/API/Event/Check": the event long-poll. A request without a cursor (or with one the
// recorder no longer knows) gets the full current state at once; a request with a cursor is
// held until something changes after it or the hold time passes, then gets the changes.

#include <chrono>

#include "alarm_elements.h"
#include "api_dispatcher.h"
#include "json_text.h"

namespace sim {
namespace {

std::optional<EventCursor> RequestCursor(const ApiRequest& req) {
  const Json::Value* data = ObjectMember(req.body, "data");
  if (data == nullptr) return std::nullopt;
  const std::optional<int> reader = IntMember(*data, "reader_id");
  const std::optional<int> sequence = IntMember(*data, "sequence");
  const std::optional<int> lap = IntMember(*data, "lap_number");
  if (!reader || !sequence || !lap) return std::nullopt;
  return EventCursor{*reader, *sequence, *lap};
}

Json::Value Answer(const EventCursor& cursor, Json::Value alarms) {
  Json::Value data(Json::objectValue);
  data["reader_id"] = cursor.readerId;
  data["sequence"] = cursor.sequence;
  data["lap_number"] = cursor.lapNumber;
  data["alarm_list"] = std::move(alarms);
  return Success(data);
}

// The changes since position: channel, input and playback elements in order, then the alarm
// outputs as they are now when any I/O changed (outputs are reported as one state, not as a
// history, since a client ORs every output it is told about).
Json::Value ChangesSince(const RecorderCore& core, uint64_t position) {
  Json::Value alarms(Json::arrayValue);
  bool ioChanged = false;
  std::chrono::system_clock::time_point ioTime;
  for (const EventJournal::Entry* e : core.journal.Since(position)) {
    if (e->kind == EventJournal::Kind::kInput || e->kind == EventJournal::Kind::kOutput) {
      ioChanged = true;
      ioTime = e->time;
    }
    if (e->kind != EventJournal::Kind::kOutput) alarms.append(e->element);
  }
  if (ioChanged) {
    Json::Value element(Json::objectValue);
    element["time"] = DeviceTime(ioTime);
    Json::Value system(Json::objectValue);
    system["alarm_out_state"] = OutputStates(core.state);
    element["system_alarm"].append(system);
    alarms.append(element);
  }
  return alarms;
}

void EventCheck(RecorderCore& core, const ApiRequest& req, httplib::Response& res) {
  const std::optional<EventCursor> asked = RequestCursor(req);
  std::unique_lock<std::mutex> lock(core.mutex);
  std::optional<uint64_t> position = asked ? core.journal.PositionOf(*asked) : std::nullopt;
  if (position && *position == core.journal.head()) {
    const uint64_t from = *position;
    ++core.heldPolls;
    core.changed.notify_all();
    core.changed.wait_for(lock, core.eventHold,
                          [&] { return core.stopping || core.journal.head() != from; });
    --core.heldPolls;
    position = core.journal.PositionOf(*asked);  // the wait may have outrun the kept changes
  }
  if (!position) {
    const int reader = asked && core.journal.KnownReader(asked->readerId)
                           ? asked->readerId
                           : core.journal.NewReader();
    Json::Value alarms(Json::arrayValue);
    alarms.append(FullStateElement(core.model, core.state, std::chrono::system_clock::now()));
    const Json::Value answer = Answer(core.journal.CursorAt(reader, core.journal.head()), alarms);
    lock.unlock();
    Reply(res, 200, answer);
    return;
  }
  const Json::Value answer = Answer(core.journal.CursorAt(asked->readerId, core.journal.head()),
                                    ChangesSince(core, *position));
  lock.unlock();
  Reply(res, 200, answer);
}

}  // namespace

void RegisterEventApi(ApiRoutes& routes) {
  routes["/API/Event/Check"] = {true, EventCheck};
}

}  // namespace sim
