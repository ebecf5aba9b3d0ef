#pragma once

// A recorder model: what the device reports about itself and the starting state of its
// channels, read from a JSON model file.

#include <json/value.h>

#include <string>
#include <vector>

namespace sim {

inline constexpr int kMainStream = 0;
inline constexpr int kSubStream = 1;

struct StreamConfig {
  std::string codec = "H.264";
  std::string resolution = "1280 x 720";
  int fps = 25;
  int gop = 50;
  std::string bitrateControl = "VBR";
  int bitrate = 2048;
  std::string bitrateMode = "PreDefined";
  int customBitrate = 2048;
  std::string quality = "Medium";
};

// What a stream accepts, as its Range answer describes it.
struct StreamRange {
  std::vector<std::string> codecs{"H.264"};
  std::vector<std::string> resolutions{"1280 x 720"};
  int maxFps = 30;
  std::vector<int> bitrates{512, 1024, 2048, 4096};
  int customMin = 64;
  int customMax = 8192;
  int gopMin = 1;
  int gopMax = 150;
};

struct ChannelModel {
  std::string key;                   // "CH3" or "IP_CH2"
  bool ip = false;                   // keyed IP_CH
  int number = 0;                    // 1-based within its kind
  std::string name;                  // channel_name
  std::vector<std::string> ability;  // "ptz", "talkfull", "talkhalf"
  std::string connectStatus = "Online";
  bool audio = false;
  bool videoloss = false;
  StreamConfig stream[2];
};

struct Model {
  std::string name;  // file name without ".json"
  std::string description;
  std::string deviceType;
  std::string manufacturer;
  std::string deviceName;
  std::string softwareVersion;
  std::string hardwareVersion;
  std::string macAddr;
  std::string talkback;  // "TalkHalf", "TalkFull" or "None"
  int channelNum = 0;
  int analogChannelNum = 0;
  int alarmIn = 0;
  int alarmOut = 0;
  bool ipAlarmInputs = false;  // each IP channel lists an input of its own camera
  bool firstLogin = false;
  bool queryForm = false;  // the NetBase answer publishes an RTSP URL
  bool rtspAudio = false;  // streams of channels with audio carry G.711 mu-law
  bool hasStream[2] = {true, false};
  StreamRange range[2];
  std::vector<ChannelModel> channels;  // CH channels first, then IP_CH channels

  int chCount() const;  // channels keyed CH
  const ChannelModel* Find(const std::string& key) const;
};

// Throws std::runtime_error naming the file and the fault.
Model ParseModel(const Json::Value& root, const std::string& name);
// nameOrPath: a bundled model's name (looked up in modelsDir) or a file path.
Model LoadModel(const std::string& nameOrPath, const std::string& modelsDir);
std::string DefaultModelsDir();
std::vector<std::string> ListModels(const std::string& modelsDir);

}  // namespace sim
