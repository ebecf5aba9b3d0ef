// The recorder's alarm-input configuration as the connection keeps it: one
// entry per recorder member name ("Local<-1", ...).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ipcamx/io_info.h"

using IOChannelMap = std::map<std::string, IOChannelEntry>;

// The most inputs any record of the plug-in holds (the event thread's input
// states, indexed by input number): a recorder's larger map is not kept.
constexpr size_t kMaxAlarmInputs = 256;

// 0-based input number of a member name: the number after "<-" minus 1, or
// position when the name has no "<-" past its first character.
int32_t AlarmInputIndexFromName(std::string_view name, int32_t position);

// Adds the entry of a member name, or updates the flags of an existing one
// (its input_index stays). The alarm type decides the flags: "Off" disables,
// "NormallyClose" marks the input normally closed. A new entry is added only
// while the map holds fewer than kMaxAlarmInputs and its index is below that.
void StoreAlarmInputEntry(IOChannelMap& map, const std::string& name, int32_t newIndex,
                          std::string_view alarmType);

// The first entry, in map order, whose input_index is index.
const IOChannelEntry* FindAlarmInputEntry(const IOChannelMap& map, int32_t index);

// FindAlarmInputEntry for every index below count, in one walk of the map.
std::vector<const IOChannelEntry*> AlarmInputsByIndex(const IOChannelMap& map, size_t count);

// Reads the "/API/AlarmConfig/IO/Get" answer into the map: 1, or 0 when the
// answer is unusable (the map then stays as it was).
int32_t GetIOInfoResponse(std::string_view text, IOChannelMap& map);
