/*
 * Derives a simulator model from the answers recorded in a capture. AnswerData finds and parses
 * the answer for an API path, and small readers pull fields out of it, with a fallback for values
 * that are absent. ModelFromCapture must build the channel list before it reads the stream
 * settings, because those are filled into the channels by key. Only the device information and a
 * non-empty channel list are required; without the other answers the model keeps its defaults.
 * CapturedRtspPort is a separate lookup on the same helpers.
 */
#include "capture_model.h"

#include <charconv>
#include <filesystem>
#include <stdexcept>

#include "json_text.h"

namespace sim {
namespace {

[[noreturn]] void Fail(const Capture& c, const std::string& what) {
  throw std::runtime_error("capture " + c.name + ": " + what);
}

// The "data" object of the first successful answer on path, or null.
const Json::Value* AnswerData(const Capture& c, const std::string& path, Json::Value& root) {
  // The pointer returned points into root, so root must outlive it and must not be parsed into
  // again while it is in use.
  for (const CaptureExchange& x : c.exchanges) {
    if (x.path != path || x.status != 200) continue;
    // An answer that cannot be used does not end the search; a later one on the same path may
    // still serve.
    if (!ParseJson(x.answerBody, root) || !root.isObject()) continue;
    const std::optional<std::string> result = StringMember(root, "result");
    // An answer without a "result" text is accepted; only a result other than "success" rules it
    // out.
    if (result && *result != "success") continue;
    const Json::Value* data = ObjectMember(root, "data");
    if (data != nullptr) return data;
  }
  return nullptr;
}

std::string Text(const Json::Value& v, const char* key, const std::string& fallback) {
  return StringMember(v, key).value_or(fallback);
}

// "CH3" -> (false, 3), "IP_CH2" -> (true, 2); false for another form.
bool ChannelKey(const std::string& key, bool& ip, int& number) {
  // rfind with position 0 can match only at the start, so it works as a prefix test.
  ip = key.rfind("IP_CH", 0) == 0;
  // The index of the first digit: 5 after "IP_CH", 2 after "CH". A bare "CH" has size 2 and is
  // refused on the next line.
  const size_t digits = ip ? 5 : (key.rfind("CH", 0) == 0 ? 2 : std::string::npos);
  if (digits == std::string::npos || digits >= key.size()) return false;
  const char* end = key.data() + key.size();
  const auto [ptr, ec] = std::from_chars(key.data() + digits, end, number);
  // The number must run to the end of the key and be positive: "CH3x" stops at the x, and "CH0"
  // fails the last test. ip, and possibly number, have been written even when the result is false.
  return ec == std::errc() && ptr == end && number > 0;
}

// Each field falls back to its present value, so an answer that lacks a key leaves the setting as
// the caller prepared it.
void ReadStream(const Json::Value& s, StreamConfig& out) {
  out.codec = Text(s, "video_encode_type", out.codec);
  out.resolution = Text(s, "resolution", out.resolution);
  out.fps = IntMember(s, "fps").value_or(out.fps);
  out.gop = IntMember(s, "i_frame_interval").value_or(out.gop);
  out.bitrateControl = Text(s, "bitrate_control", out.bitrateControl);
  out.bitrate = IntMember(s, "bitrate").value_or(out.bitrate);
  out.bitrateMode = Text(s, "bitrate_mode", out.bitrateMode);
  out.customBitrate = IntMember(s, "custom_bitrate").value_or(out.customBitrate);
  out.quality = Text(s, "video_quality", out.quality);
}

}  // namespace

// Tries the NetBase answer first and turns to the older-style lookup below it only if that gave no
// RTSP entry with a port.
int CapturedRtspPort(const Capture& c) {
  Json::Value root;
  if (const Json::Value* data = AnswerData(c, "/API/NetworkConfig/NetBase/Get", root)) {
    const Json::Value& ports = (*data)["port"];
    if (ports.isArray()) {
      for (const Json::Value& service : ports) {
        const std::optional<std::string> name = StringMember(service, "service");
        if (name && (*name == "RTSP" || *name == "rtsp")) {
          if (auto port = IntMember(service, "internal_port")) return *port;
        }
      }
    }
  }
  // Reusing root is fine here, since the pointer into its former content went out of scope with
  // the block above.
  if (const Json::Value* data = AnswerData(c, "/API/SystemInfo/Network/Get", root)) {
    const Json::Value* port = ObjectMember(*data, "port");
    const std::string text = port != nullptr ? Text(*port, "rtsp", "") : std::string();
    int value = 0;
    // The port is a text in this answer. from_chars leaves value at 0 if the text does not begin
    // with a number, so an empty or odd text gives 0.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  }
  return 0;
}

Model ModelFromCapture(const Capture& c) {
  Model m;
  // "captures/office.json" gives the model name "office".
  m.name = std::filesystem::path(c.name).stem().string();
  m.description = "replay of a capture";
  Json::Value root;
  const Json::Value* device = AnswerData(c, "/API/Login/DeviceInfo/Get", root);
  if (device == nullptr) {
    Fail(c, "no device information answer (/API/Login/DeviceInfo/Get answered with success)");
  }
  m.deviceType = Text(*device, "device_type", "");
  m.manufacturer = Text(*device, "manufacturer", "");
  m.macAddr = Text(*device, "mac_addr", "");
  m.talkback = Text(*device, "talkback", "None");
  m.softwareVersion = Text(*device, "software_version", "");
  m.channelNum = IntMember(*device, "channel_num").value_or(0);
  m.analogChannelNum = IntMember(*device, "analog_channel_num").value_or(0);
  m.alarmIn = IntMember(*device, "local_alarmin_num").value_or(0);
  m.alarmOut = IntMember(*device, "local_alarmout_num").value_or(0);
  // Cleared first so that a stream counts only if the profile lists it or a stream answer below
  // shows it.
  m.hasStream[kMainStream] = m.hasStream[kSubStream] = false;
  if (const Json::Value* profile = ObjectMember(*device, "stream_profile")) {
    for (const Json::Value& item : (*profile)["items"]) {
      if (!item.isString()) continue;
      if (item.asString() == "MainStream") m.hasStream[kMainStream] = true;
      if (item.asString() == "SubStream") m.hasStream[kSubStream] = true;
    }
  }
  Json::Value systemRoot;
  if (const Json::Value* system = AnswerData(c, "/API/SystemInfo/Base/Get", systemRoot)) {
    m.deviceName = Text(*system, "device_name", "");
    m.hardwareVersion = Text(*system, "hardware_version", "");
  }
  Json::Value netRoot;
  if (const Json::Value* net = AnswerData(c, "/API/NetworkConfig/NetBase/Get", netRoot)) {
    m.queryForm = Text(*net, "rtsp_url", "").find("rtsp:") != std::string::npos;
  }

  Json::Value channelRoot;
  const Json::Value* channels = AnswerData(c, "/API/Login/ChannelInfo/Get", channelRoot);
  const Json::Value* param =
      channels != nullptr ? ObjectMember(*channels, "channel_param") : nullptr;
  if (param == nullptr || !(*param)["items"].isArray()) {
    Fail(c, "no channel information answer (/API/Login/ChannelInfo/Get answered with success)");
  }
  // Two lists put the CH channels ahead of the IP_CH ones while keeping the answer's order within
  // each: IP_CH1, CH1, CH2 becomes CH1, CH2, IP_CH1.
  std::vector<ChannelModel> ch, ip;
  for (const Json::Value& item : (*param)["items"]) {
    ChannelModel cm;
    cm.key = Text(item, "channel", "");
    // An entry whose key has another form is left out of the model rather than refused.
    if (!ChannelKey(cm.key, cm.ip, cm.number)) continue;
    cm.name = Text(item, "channel_name", cm.key);
    cm.connectStatus = Text(item, "connect_status", "Online");
    cm.videoloss = BoolMember(item, "videoloss").value_or(false);
    for (const Json::Value& a : item["ability"]) {
      if (a.isString()) cm.ability.push_back(a.asString());
    }
    // Set before the stream answers are read: these values stay when the sub stream answer is
    // absent, omits the channel or lacks the field.
    cm.stream[kSubStream].resolution = "640 x 360";
    cm.stream[kSubStream].fps = 15;
    (cm.ip ? ip : ch).push_back(std::move(cm));
  }
  // Counts only the channels kept above: 256 pass, 257 are refused.
  if (ch.size() + ip.size() > 256) Fail(c, "more than 256 channels");
  m.channels = std::move(ch);
  m.channels.insert(m.channels.end(), ip.begin(), ip.end());
  if (m.channels.empty()) Fail(c, "the channel information answer lists no channel");

  // s also indexes hasStream, stream and range, so the order of these paths must match kMainStream
  // and kSubStream.
  const char* paths[2] = {"/API/StreamConfig/MainStream/Get", "/API/StreamConfig/SubStream/Get"};
  for (int s = 0; s < 2; ++s) {
    Json::Value streamRoot;
    const Json::Value* data = AnswerData(c, paths[s], streamRoot);
    const Json::Value* info = data != nullptr ? ObjectMember(*data, "channel_info") : nullptr;
    if (info == nullptr) continue;
    // A stream answer is proof enough that the stream exists, even if the device's profile did not
    // list it.
    m.hasStream[s] = true;
    for (ChannelModel& cm : m.channels) {
      const Json::Value* stream = ObjectMember(*info, cm.key.c_str());
      if (stream == nullptr) continue;
      ReadStream(*stream, cm.stream[s]);
      // Audio is one flag per channel and is taken from the main stream answer alone.
      if (s == kMainStream) cm.audio = BoolMember(*stream, "audio").value_or(false);
    }
    // The ranges serve only the simulator's own handlers; the settings seen are what they hold.
    m.range[s].codecs.clear();
    m.range[s].resolutions.clear();
    // Adds one entry per channel without removing repeats: eight channels with the same codec give
    // eight equal entries.
    for (const ChannelModel& cm : m.channels) {
      m.range[s].codecs.push_back(cm.stream[s].codec);
      m.range[s].resolutions.push_back(cm.stream[s].resolution);
    }
  }
  // The model ends up with a main stream even when neither the profile nor a stream answer showed
  // one.
  if (!m.hasStream[kMainStream]) m.hasStream[kMainStream] = true;
  return m;
}

}  // namespace sim
