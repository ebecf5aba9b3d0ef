// Command line of the probe host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// config: one --set-... option, applied in command-line order.
struct ConfigChange {
  std::string setting;  // "res", "fps", "bitrate", "color", "motion", "output", "record", "name"
  std::string value;
};

struct ProbeOptions {
  // "connect", "events", "config", "video", "ptz", "talk", "profiles", "capabilities" or "check"
  std::string command;
  std::string host;  // empty: start the bundled simulator
  uint16_t port = 80;
  bool portGiven = false;
  std::string user = "admin";
  std::string password = "admin";
  std::string token = "CH1_0";
  uint32_t mode = 0;              // connection mode: 6 save, 7 load the device data
  uint32_t type = 4;              // connection type handed to the plug-in
  uint32_t timeoutMs = 20000;     // wait for the connection callback
  uint32_t httpTimeoutMs = 5000;  // per request, inside the plug-in
  bool debug = false;
  std::string plugin;     // empty: the staged plug-in beside the tools folder
  std::string simulator;  // empty: recorder-sim beside the probe
  std::string model;      // simulator model, empty for its default
  // events: how long to listen, and the event mask handed to the connection.
  uint32_t seconds = 10;
  uint32_t mask = 0xFFFF;
  bool maskGiven = false;
  // profiles, capabilities: the camera asked about, from 0.
  uint32_t camera = 0;
  // config: the changes, and the stream that res, fps and bitrate change
  // (-1: the token's own).
  std::vector<ConfigChange> changes;
  int32_t stream = -1;
  // video: the sub stream instead of the token's, a PNG of one decoded picture, RTP
  // header-extension bytes and a stream break asked of the bundled simulator.
  bool sub = false;
  std::string snapshot;
  std::string rtpExtensionHex;
  uint32_t breakAtSeconds = 0;  // 0: no break
  // ptz: the action's name and its parameter (preset number, cruise on 1 / off 0).
  std::string action;
  uint32_t param = 0;
  bool paramGiven = false;
  // talk: a test tone instead of the microphone (always with the simulator).
  bool tone = false;
  // check: the HTML and JSON reports, the channels whose streams are received
  // (0: all) and whether PTZ and talk-back may be moved and opened.
  std::string reportHtml;
  std::string reportJson;
  uint32_t channels = 0;
  bool active = false;
};

// Parses argv; on failure returns nothing and sets error.
std::optional<ProbeOptions> ParseProbeOptions(const std::vector<std::string>& args,
                                              std::string& error);
