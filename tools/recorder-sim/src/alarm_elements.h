#pragma once

// The pieces of an "/API/Event/Check" answer: one channel_alarm entry per channel or input,
// the alarm output states, and the recorder's time text.

#include <json/value.h>

#include <chrono>
#include <string>

#include "device_state.h"
#include "model.h"

namespace sim {

// "MM/DD/YYYY hh:mm:ss" in local time.
std::string DeviceTime(std::chrono::system_clock::time_point time);

Json::Value ChannelAlarmEntry(const Model& model, const DeviceState& state, int channel);
// input: 0-based index of a local input; the entry names the channel the input belongs to.
Json::Value InputAlarmEntry(const Model& model, const DeviceState& state, int input);
Json::Value OutputStates(const DeviceState& state);  // {"Local->1": false, ...}
// Every channel, input and output as one alarm_list element.
Json::Value FullStateElement(const Model& model, const DeviceState& state,
                             std::chrono::system_clock::time_point now);

}  // namespace sim
