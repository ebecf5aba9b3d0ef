#pragma once

// The recorder's mutable state: configuration kept per channel and stream, the live alarm
// states and the PTZ positions. Guarded by the recorder's lock (RecorderCore::mutex).

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "model.h"
#include "recorder_sim/recorder_sim.h"

namespace sim {

inline constexpr int kMotionCells = 1600;

struct Colour {
  int hue = 128, bright = 128, contrast = 128, saturation = 128, sharpness = 128;
};

struct MotionSetting {
  bool enabled = true;
  int sensitivity = 50;
  std::vector<int> region = std::vector<int>(kMotionCells, 1);
};

struct RecordSetting {
  bool recordSwitch = true;
  std::string streamMode = "DualStream";
  bool prerecord = true;
};

struct PtzPosition {
  int pan = 0, tilt = 0, zoom = 0, focus = 0, iris = 0;
};

struct PtzState {
  PtzPosition position;
  std::map<int, PtzPosition> presets;
  std::string moving;  // the command that runs, empty when stopped
  bool cruise = false;
};

struct ChannelState {
  StreamConfig stream[2];
  int streamRevision[2] = {0, 0};  // new media for new clients after a change
  int forcedKeyFrames[2] = {0, 0};
  bool streamRefused[2] = {false, false};  // the stream's media is never built
  Colour colour;
  MotionSetting motion;
  RecordSetting record;
  PtzState ptz;
  // Audio received over the RTSP back channel (G.711 bytes after depayloading).
  uint64_t talkBytes = 0;
  uint64_t talkPackets = 0;
  // live
  bool motionActive = false;
  bool videoloss = false;
  std::map<std::string, std::string> recordFlag;
  std::string connectStatus;
  std::string name;
};

struct AlarmInput {
  std::string name;  // "Local<-1" or "IP_CH1<-1"
  std::string alarmType = "NormallyOpen";
  bool active = false;
};

struct DeviceState {
  explicit DeviceState(const Model& model);

  std::string deviceName;
  bool firstLogin = false;
  bool playback = false;
  std::vector<ChannelState> channels;  // in model order
  std::vector<AlarmInput> inputs;      // local inputs first, then IP camera inputs
  std::vector<bool> outputs;           // "Local->1" is outputs[0]
  std::vector<PtzCommand> ptzLog;

  int localInputs = 0;
};

}  // namespace sim
