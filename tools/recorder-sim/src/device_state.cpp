/*
 * Builds a recorder's starting state from its model: channels in model order with the model's live
 * values, then alarm inputs, local ones before those of IP channels.
 */
#include "device_state.h"

namespace sim {

DeviceState::DeviceState(const Model& model)
    : deviceName(model.deviceName), firstLogin(model.firstLogin), outputs(model.alarmOut, false) {
  for (const ChannelModel& c : model.channels) {
    ChannelState s;
    s.stream[kMainStream] = c.stream[kMainStream];
    s.stream[kSubStream] = c.stream[kSubStream];
    s.videoloss = c.videoloss;
    s.connectStatus = c.connectStatus;
    s.name = c.name;
    channels.push_back(std::move(s));
  }
  // Names count from 1, so alarmIn = 2 gives Local<-1 and Local<-2.
  for (int i = 1; i <= model.alarmIn; ++i) inputs.push_back({"Local<-" + std::to_string(i)});
  localInputs = model.alarmIn;
  if (model.ipAlarmInputs) {
    for (const ChannelModel& c : model.channels) {
      if (c.ip) inputs.push_back({c.key + "<-1"});
    }
  }
}

}  // namespace sim
