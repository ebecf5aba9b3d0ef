/*
 * Turns the recorder's alarm-input answer into map entries and looks them up by input number.
 * GetIOInfoResponse walks the members, gets an index for each from AlarmInputIndexFromName and
 * passes it with the alarm type to StoreAlarmInputEntry. Entries are added or updated but not
 * removed, so a name missing from a later answer keeps its last state. Nothing here locks the map;
 * that is left to the caller.
 */
#include "config/alarm_io_parser.h"

#include <json/json.h>

#include <cstring>

#include "api/json_lookup.h"
#include "api/parse_text.h"
#include "api/response_envelope.h"

int32_t AlarmInputIndexFromName(std::string_view name, int32_t position) {
  const size_t arrow = name.find("<-");
  if (arrow == std::string_view::npos || arrow == 0) return position;
  const int32_t number = parse_text::ToInt(name.substr(arrow + 2));
  // "Local<-3" gives 2. INT32_MIN is passed on as it is, because subtracting 1 from it would
  // overflow; StoreAlarmInputEntry then refuses it as negative for a new name.
  return number == INT32_MIN ? INT32_MIN : number - 1;
}

void StoreAlarmInputEntry(IOChannelMap& map, const std::string& name, int32_t newIndex,
                          std::string_view alarmType) {
  auto found = map.find(name);
  if (found == map.end()) {
    if (map.size() >= kMaxAlarmInputs || newIndex < 0 ||
        static_cast<size_t>(newIndex) >= kMaxAlarmInputs) {
      return;
    }
    IOChannelEntry entry;
    std::memset(&entry, 0, sizeof(entry));
    entry.input_index = newIndex;
    found = map.emplace(name, entry).first;
  }
  IOChannelEntry& entry = found->second;
  std::memset(entry.input_name, 0, sizeof(entry.input_name));
  std::memcpy(entry.input_name, name.data(), std::min(name.size(), sizeof(entry.input_name) - 1));
  // An empty alarm type counts as enabled.
  entry.enabled = alarmType == "Off" ? 0 : 1;
  entry.normally_closed = alarmType == "NormallyClose" ? 1 : 0;
}

const IOChannelEntry* FindAlarmInputEntry(const IOChannelMap& map, int32_t index) {
  for (const auto& [name, entry] : map) {
    if (entry.input_index == index) return &entry;
  }
  return nullptr;
}

std::vector<const IOChannelEntry*> AlarmInputsByIndex(const IOChannelMap& map, size_t count) {
  std::vector<const IOChannelEntry*> byIndex(count, nullptr);
  for (const auto& [name, entry] : map) {
    // The null test keeps the first entry in map order when two share an index, as
    // FindAlarmInputEntry does.
    if (entry.input_index >= 0 && static_cast<size_t>(entry.input_index) < count &&
        byIndex[static_cast<size_t>(entry.input_index)] == nullptr) {
      byIndex[static_cast<size_t>(entry.input_index)] = &entry;
    }
  }
  return byIndex;
}

int32_t GetIOInfoResponse(std::string_view text, IOChannelMap& map) {
  Json::Value root;
  if (!json::Parse(text, root) || !CheckResult(root)) return 0;
  const Json::Value* channels = json::FindObject(root, {"data", "channel_info"});
  if (channels == nullptr || channels->empty()) return 0;

  int32_t position = 0;
  for (auto it = channels->begin(); it != channels->end(); ++it, ++position) {
    const std::string name = it.name();
    // Skipped members still advance position, so it is the place in the whole answer.
    if (parse_text::Lower(name).rfind("ip", 0) == 0) continue;
    std::string alarmType;
    json::ReadString(*it, {"alarm_type"}, alarmType);
    StoreAlarmInputEntry(map, name, AlarmInputIndexFromName(name, position), alarmType);
  }
  return 1;
}
