/*
 * Turns the recorder's model and live state into the JSON pieces of an event answer.
 * FullStateElement builds the complete picture from the smaller functions, and an input's entry is
 * built on top of its channel's entry. Channels are matched by position, so the model and the
 * state must list them in the same order. Nothing here takes a lock, so the caller has to keep the
 * state from changing during a call.
 */
#include "alarm_elements.h"

#include <ctime>

namespace sim {

std::string DeviceTime(std::chrono::system_clock::time_point time) {
  const std::time_t t = std::chrono::system_clock::to_time_t(time);
  // localtime_r fills a local struct, so calls on several threads don't share the static buffer
  // that localtime uses.
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%m/%d/%Y %H:%M:%S", &local);
  return text;
}

Json::Value ChannelAlarmEntry(const Model& model, const DeviceState& state, int channel) {
  const ChannelState& c = state.channels[static_cast<size_t>(channel)];
  Json::Value e(Json::objectValue);
  e["channel"] = model.channels[static_cast<size_t>(channel)].key;
  e["motion_alarm"] = c.motionActive;
  e["videoloss"] = c.videoloss;
  Json::Value flags(Json::objectValue);
  for (const auto& [cause, text] : c.recordFlag) flags[cause] = text;
  e["record_flag"] = flags;
  e["camera_connect_status"]["connect_status"] = c.connectStatus;
  return e;
}

Json::Value InputAlarmEntry(const Model& model, const DeviceState& state, int input) {
  // Inputs are dealt out over the channels in turn: with 8 channels, input 9 belongs to channel 1.
  // The model must have at least one channel, or this divides by zero.
  const int channel = input % static_cast<int>(model.channels.size());
  Json::Value e = ChannelAlarmEntry(model, state, channel);
  e["io_alarm"] = state.inputs[static_cast<size_t>(input)].active;
  e["input"] = state.inputs[static_cast<size_t>(input)].name;
  return e;
}

Json::Value OutputStates(const DeviceState& state) {
  Json::Value out(Json::objectValue);
  for (size_t i = 0; i < state.outputs.size(); ++i) {
    // Names count from 1 while the list counts from 0, the numbering ManualAlarm accepts.
    out["Local->" + std::to_string(i + 1)] = static_cast<bool>(state.outputs[i]);
  }
  return out;
}

Json::Value FullStateElement(const Model& model, const DeviceState& state,
                             std::chrono::system_clock::time_point now) {
  Json::Value element(Json::objectValue);
  element["time"] = DeviceTime(now);
  Json::Value& channels = element["channel_alarm"];
  channels = Json::Value(Json::arrayValue);
  for (size_t i = 0; i < model.channels.size(); ++i) {
    channels.append(ChannelAlarmEntry(model, state, static_cast<int>(i)));
  }
  // Input entries follow the channel entries in the same array, so a channel with inputs appears
  // again, with io_alarm and input added.
  for (int i = 0; i < state.localInputs; ++i) channels.append(InputAlarmEntry(model, state, i));
  Json::Value system(Json::objectValue);
  system["alarm_out_state"] = OutputStates(state);
  system["device_playback_status"] = state.playback;
  // Appending to a member that doesn't exist yet creates it as an array, so system_alarm is a list
  // with one entry.
  element["system_alarm"].append(system);
  return element;
}

}  // namespace sim
