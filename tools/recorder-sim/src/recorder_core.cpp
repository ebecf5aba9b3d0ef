/*
 * Applies changes to the simulated recorder's state and turns real changes into journal events. A
 * setter locks the mutex, compares the wanted value with the stored one, and on a difference
 * stores it and passes an element to RecordLocked, which appends it to the journal and wakes the
 * waiting threads. Setting a value that is already there succeeds without an event. The channel,
 * input and output setters return false for one that does not exist.
 */
#include "recorder_core.h"

#include <cctype>
#include <cstdio>

#include "alarm_elements.h"

namespace sim {
namespace {
// Ignores letter case. The casts matter because toupper is undefined for negative values, which a
// plain char may hold.
bool SameKey(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}
}  // namespace

// Members are built in the order the header declares them, so state and rtspStalls read the
// finished model member; m has been moved from by then.
RecorderCore::RecorderCore(const RecorderOptions& opts, Model m)
    : options(opts),
      model(std::move(m)),
      state(model),
      eventHold(opts.eventHold),
      sessions(opts.clock, opts.sessionTimeout, opts.sessionLimit),
      auth(opts.auth, opts.user, opts.password) {}

int RecorderCore::ChannelIndex(const std::string& key) const {
  for (size_t i = 0; i < model.channels.size(); ++i) {
    if (SameKey(model.channels[i].key, key)) return static_cast<int>(i);
  }
  return -1;
}

// The caller holds mutex, which guards the journal and lets a woken waiter find the new entry.
void RecorderCore::RecordLocked(EventJournal::Kind kind, Json::Value element) {
  journal.Append(kind, std::chrono::system_clock::now(), std::move(element));
  changed.notify_all();
}

bool RecorderCore::SetChannelState(const std::string& channel, const ChannelChange& change) {
  const int index = ChannelIndex(channel);
  if (index < 0) return false;
  std::lock_guard<std::mutex> lock(mutex);
  ChannelState& c = state.channels[static_cast<size_t>(index)];
  bool differs = false;
  // An unset field of the change leaves the stored value alone; several differing fields still
  // give one event.
  auto apply = [&differs](auto& field, const auto& wanted) {
    if (wanted && field != *wanted) {
      field = *wanted;
      differs = true;
    }
  };
  apply(c.motionActive, change.motion);
  apply(c.videoloss, change.videoloss);
  apply(c.recordFlag, change.recordFlag);
  apply(c.connectStatus, change.connectStatus);
  if (differs) {
    Json::Value element(Json::objectValue);
    element["time"] = DeviceTime(std::chrono::system_clock::now());
    // Built after the fields are stored, so the entry shows the new state.
    element["channel_alarm"].append(ChannelAlarmEntry(model, state, index));
    RecordLocked(EventJournal::Kind::kChannel, std::move(element));
  }
  return true;
}

bool RecorderCore::SetInputState(int input, bool active) {
  std::lock_guard<std::mutex> lock(mutex);
  // Inputs count from 1 here and from 0 in the vector: input 1 is inputs[0].
  if (input < 1 || input > state.localInputs) return false;
  AlarmInput& in = state.inputs[static_cast<size_t>(input - 1)];
  if (in.active != active) {
    in.active = active;
    Json::Value element(Json::objectValue);
    element["time"] = DeviceTime(std::chrono::system_clock::now());
    element["channel_alarm"].append(InputAlarmEntry(model, state, input - 1));
    RecordLocked(EventJournal::Kind::kInput, std::move(element));
  }
  return true;
}

bool RecorderCore::SetOutputState(int output, bool active) {
  std::lock_guard<std::mutex> lock(mutex);
  if (output < 1 || output > static_cast<int>(state.outputs.size())) return false;
  if (state.outputs[static_cast<size_t>(output - 1)] != active) {
    state.outputs[static_cast<size_t>(output - 1)] = active;
    // An output change is journaled with a null element, but wakes the waiters all the same.
    RecordLocked(EventJournal::Kind::kOutput, Json::Value());
  }
  return true;
}

void RecorderCore::SetPlaybackState(bool active) {
  std::lock_guard<std::mutex> lock(mutex);
  if (state.playback == active) return;
  state.playback = active;
  Json::Value element(Json::objectValue);
  element["time"] = DeviceTime(std::chrono::system_clock::now());
  Json::Value system(Json::objectValue);
  system["device_playback_status"] = active;
  element["system_alarm"].append(system);
  RecordLocked(EventJournal::Kind::kPlayback, std::move(element));
}

void RecorderCore::NotifyAll() {
  // With the mutex held, the wake-up cannot fall between a waiter's check of its condition and its
  // wait.
  std::lock_guard<std::mutex> lock(mutex);
  changed.notify_all();
}

void RecorderCore::Verbose(const std::string& line) const {
  if (!options.verbose) return;
  std::fprintf(stderr, "[recorder-sim %u] %s\n", static_cast<unsigned>(httpPort.load()),
               line.c_str());
}

}  // namespace sim
