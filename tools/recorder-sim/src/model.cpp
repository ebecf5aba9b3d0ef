/*
 * Builds a Model from a JSON file by laying the file's values over built-in defaults. LoadModel
 * finds and parses the file, then ParseModel reads the device values, the stream ranges and
 * defaults, the channel groups and at last the single-channel overrides. That order matters,
 * because channels start as copies of the stream defaults and overrides need the finished channel
 * list. The small readers share one rule: a missing member keeps the value passed in, and one of
 * the wrong kind throws with the model's name.
 */
#include "model.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "json_text.h"

namespace sim {
namespace {

[[noreturn]] void Fail(const std::string& name, const std::string& what) {
  throw std::runtime_error("model " + name + ": " + what);
}

std::string Text(const Json::Value& v, const char* key, const std::string& fallback,
                 const std::string& name) {
  // An explicit null counts as present, so it fails the kind check instead of giving the fallback.
  if (!v.isMember(key)) return fallback;
  if (!v[key].isString()) Fail(name, std::string("\"") + key + "\" must be a text");
  return v[key].asString();
}

int Int(const Json::Value& v, const char* key, int fallback, const std::string& name) {
  if (!v.isMember(key)) return fallback;
  // A number with a fraction or outside the range of int is refused, not rounded or cut.
  if (!v[key].isInt()) Fail(name, std::string("\"") + key + "\" must be an integer");
  return v[key].asInt();
}

bool Bool(const Json::Value& v, const char* key, bool fallback, const std::string& name) {
  if (!v.isMember(key)) return fallback;
  if (!v[key].isBool()) Fail(name, std::string("\"") + key + "\" must be true or false");
  return v[key].asBool();
}

std::vector<std::string> Texts(const Json::Value& v, const char* key,
                               const std::vector<std::string>& fallback, const std::string& name) {
  // A list in the file replaces the fallback as a whole. An override with an empty "ability"
  // therefore removes what the group gave.
  if (!v.isMember(key)) return fallback;
  const Json::Value& a = v[key];
  if (!a.isArray()) Fail(name, std::string("\"") + key + "\" must be an array of texts");
  std::vector<std::string> out;
  for (const Json::Value& e : a) {
    if (!e.isString()) Fail(name, std::string("\"") + key + "\" must be an array of texts");
    out.push_back(e.asString());
  }
  return out;
}

std::vector<int> Ints(const Json::Value& v, const char* key, const std::vector<int>& fallback,
                      const std::string& name) {
  if (!v.isMember(key)) return fallback;
  const Json::Value& a = v[key];
  if (!a.isArray()) Fail(name, std::string("\"") + key + "\" must be an array of integers");
  std::vector<int> out;
  for (const Json::Value& e : a) {
    if (!e.isInt()) Fail(name, std::string("\"") + key + "\" must be an array of integers");
    out.push_back(e.asInt());
  }
  return out;
}

// The setting passed in supplies the fallbacks, so this can be applied in layers: stream default,
// then group, then override. A layer that names just "fps" leaves the rest as it was.
void ReadStreamConfig(const Json::Value& v, StreamConfig& c, const std::string& name) {
  if (!v.isObject()) Fail(name, "a stream setting must be an object");
  c.codec = Text(v, "codec", c.codec, name);
  c.resolution = Text(v, "resolution", c.resolution, name);
  c.fps = Int(v, "fps", c.fps, name);
  c.gop = Int(v, "gop", c.gop, name);
  c.bitrateControl = Text(v, "bitrate_control", c.bitrateControl, name);
  c.bitrate = Int(v, "bitrate", c.bitrate, name);
  c.bitrateMode = Text(v, "bitrate_mode", c.bitrateMode, name);
  c.customBitrate = Int(v, "custom_bitrate", c.customBitrate, name);
  c.quality = Text(v, "quality", c.quality, name);
}

void ReadRange(const Json::Value& v, StreamRange& r, const std::string& name) {
  r.codecs = Texts(v, "codecs", r.codecs, name);
  r.resolutions = Texts(v, "resolutions", r.resolutions, name);
  r.maxFps = Int(v, "max_fps", r.maxFps, name);
  r.bitrates = Ints(v, "bitrates", r.bitrates, name);
  // The present limits are passed as a two-element fallback, so a missing range passes the size
  // check below, while a "gop" of one number fails it.
  const std::vector<int> custom = Ints(v, "custom_bitrate", {r.customMin, r.customMax}, name);
  const std::vector<int> gop = Ints(v, "gop", {r.gopMin, r.gopMax}, name);
  if (custom.size() != 2 || gop.size() != 2) Fail(name, "ranges are [min, max]");
  r.customMin = custom[0];
  r.customMax = custom[1];
  r.gopMin = gop[0];
  r.gopMax = gop[1];
  // Leaving these lists out keeps the built-in entries; only an explicit empty array gets here.
  if (r.codecs.empty() || r.resolutions.empty())
    Fail(name, "a stream needs codecs and resolutions");
}

// Channel properties shared by a group and an override.
void ReadChannel(const Json::Value& v, ChannelModel& c, const std::string& name) {
  // For a group this stores the raw pattern, which ParseModel then replaces; for an override it is
  // the final name, and a "%d" in it stays as written.
  if (v.isMember("name")) c.name = Text(v, "name", c.name, name);
  c.ability = Texts(v, "ability", c.ability, name);
  c.connectStatus = Text(v, "connect_status", c.connectStatus, name);
  c.audio = Bool(v, "audio", c.audio, name);
  c.videoloss = Bool(v, "videoloss", c.videoloss, name);
  if (v.isMember("main")) ReadStreamConfig(v["main"], c.stream[kMainStream], name);
  if (v.isMember("sub")) ReadStreamConfig(v["sub"], c.stream[kSubStream], name);
}

std::string FillNumber(const std::string& pattern, int n) {
  // Plain text replacement, so other percent signs in the file have no effect. Only the first "%d"
  // is filled, and a pattern without one gives the whole group the same name.
  std::string out = pattern;
  const size_t at = out.find("%d");
  if (at != std::string::npos) out.replace(at, 2, std::to_string(n));
  return out;
}

}  // namespace

int Model::chCount() const {
  // As ParseModel puts the CH channels first, this is also the index of the first IP channel.
  return static_cast<int>(
      std::count_if(channels.begin(), channels.end(), [](const ChannelModel& c) { return !c.ip; }));
}

const ChannelModel* Model::Find(const std::string& key) const {
  for (const ChannelModel& c : channels) {
    // The pointer leads into the channels vector and is valid only while that vector is unchanged.
    if (c.key == key) return &c;
  }
  return nullptr;
}

Model ParseModel(const Json::Value& root, const std::string& name) {
  // The member lookups below need an object, so this check comes first.
  if (!root.isObject()) Fail(name, "not a JSON object");
  Model m;
  m.name = name;
  m.description = Text(root, "description", "", name);
  m.deviceType = Text(root, "device_type", "NR-T Series", name);
  m.manufacturer = Text(root, "manufacturer", "Aurelcast Sim", name);
  m.deviceName = Text(root, "device_name", "Recorder", name);
  m.softwareVersion = Text(root, "software_version", "V1.0_2024_01_01", name);
  m.hardwareVersion = Text(root, "hardware_version", "V1.0", name);
  m.macAddr = Text(root, "mac_addr", "00:1A:2B:3C:4D:5E", name);
  m.talkback = Text(root, "talkback", "None", name);
  // The reported channel numbers are taken as the file states them; the channel list itself comes
  // from the groups.
  m.channelNum = Int(root, "channel_num", 0, name);
  m.analogChannelNum = Int(root, "analog_channel_num", 0, name);
  m.alarmIn = Int(root, "alarm_in", 0, name);
  m.alarmOut = Int(root, "alarm_out", 0, name);
  m.ipAlarmInputs = Bool(root, "ip_alarm_inputs", false, name);
  m.firstLogin = Bool(root, "first_login", false, name);
  const std::string form = Text(root, "rtsp_form", "path", name);
  if (form != "path" && form != "query") Fail(name, "\"rtsp_form\" is \"path\" or \"query\"");
  m.queryForm = form == "query";
  const std::string audio = Text(root, "rtsp_audio", "none", name);
  if (audio != "none" && audio != "PCMU") Fail(name, "\"rtsp_audio\" is \"none\" or \"PCMU\"");
  m.rtspAudio = audio == "PCMU";
  if (m.alarmIn < 0 || m.alarmIn > 32 || m.alarmOut < 0 || m.alarmOut > 16) {
    Fail(name, "alarm_in is 0 to 32 and alarm_out 0 to 16");
  }

  const Json::Value* streams = ObjectMember(root, "streams");
  // "main" is required, "sub" is optional.
  if (streams == nullptr || ObjectMember(*streams, "main") == nullptr) {
    Fail(name, "\"streams\" needs a \"main\" object");
  }
  StreamConfig defaults[2];
  // The main stream keeps the defaults of StreamConfig, 1280 x 720 at 25 fps, while the sub stream
  // starts smaller and slower.
  defaults[kSubStream].resolution = "640 x 360";
  defaults[kSubStream].fps = 15;
  defaults[kSubStream].bitrate = 512;
  defaults[kSubStream].customBitrate = 512;
  const char* keys[2] = {"main", "sub"};
  for (int s = 0; s < 2; ++s) {
    const Json::Value* stream = ObjectMember(*streams, keys[s]);
    m.hasStream[s] = stream != nullptr;
    // Without a "sub" object, hasStream is false and the range stays built in, but each channel
    // still gets the sub defaults.
    if (stream == nullptr) continue;
    ReadRange(*stream, m.range[s], name);
    if (stream->isMember("default")) ReadStreamConfig((*stream)["default"], defaults[s], name);
  }

  // On a const value a missing member reads as null, which the next check rejects.
  const Json::Value& groups = root["channel_groups"];
  if (!groups.isArray() || groups.empty()) Fail(name, "\"channel_groups\" must list channels");
  std::vector<ChannelModel> ch, ip;
  for (const Json::Value& g : groups) {
    if (!g.isObject()) Fail(name, "a channel group must be an object");
    const std::string kind = Text(g, "kind", "CH", name);
    if (kind != "CH" && kind != "IP_CH") Fail(name, "a group's \"kind\" is \"CH\" or \"IP_CH\"");
    const int count = Int(g, "count", 0, name);
    if (count <= 0 || count > 256) Fail(name, "a group's \"count\" is 1 to 256");
    const std::string pattern = Text(g, "name", kind == "CH" ? "Camera %d" : "IP Camera %d", name);
    std::vector<ChannelModel>& list = kind == "CH" ? ch : ip;
    for (int i = 0; i < count; ++i) {
      ChannelModel c;
      c.ip = kind == "IP_CH";
      // Numbers run on over all groups of one kind: CH groups of 4 and 2 give CH1 to CH6, even
      // with an IP_CH group between them.
      c.number = static_cast<int>(list.size()) + 1;
      c.key = kind + std::to_string(c.number);
      // The defaults are copied before ReadChannel so that the group changes just the settings it
      // names.
      c.stream[kMainStream] = defaults[kMainStream];
      c.stream[kSubStream] = defaults[kSubStream];
      ReadChannel(g, c, name);
      // This must follow ReadChannel, which has put the unfilled pattern into the name. "Camera
      // %d" becomes "Camera 3" for number 3.
      c.name = FillNumber(pattern, c.number);
      list.push_back(std::move(c));
    }
  }
  m.channels = std::move(ch);
  // CH channels come first whatever the order of the groups in the file.
  m.channels.insert(m.channels.end(), ip.begin(), ip.end());
  // The limit per group does not bound the sum: two groups of 200 pass one by one and fail here.
  if (m.channels.size() > 256) Fail(name, "at most 256 channels");

  const Json::Value& overrides = root["channels"];
  // A missing "channels" is null, and the loop then runs zero times.
  if (!overrides.isNull() && !overrides.isArray()) Fail(name, "\"channels\" must be an array");
  for (const Json::Value& o : overrides) {
    const std::string key = Text(o, "key", "", name);
    auto it = std::find_if(m.channels.begin(), m.channels.end(),
                           [&](const ChannelModel& c) { return c.key == key; });
    // An override without a key looks for the empty string, which no channel has, so it is refused
    // too. Two overrides of one key both apply, the later one on top.
    if (it == m.channels.end()) Fail(name, "no channel " + key);
    ReadChannel(o, *it, name);
  }
  return m;
}

std::string DefaultModelsDir() {
  // A variable that is set but empty counts as unset, and the folder fixed at build time is used.
  if (const char* env = std::getenv("AURELCAST_SIM_MODELS"); env != nullptr && *env != '\0') {
    return env;
  }
  return RECORDER_SIM_MODELS_DIR;
}

Model LoadModel(const std::string& nameOrPath, const std::string& modelsDir) {
  namespace fs = std::filesystem;
  fs::path path(nameOrPath);
  // A slash makes it a path, as does a ".json" name that exists in the working directory.
  // Otherwise "abc" is looked up as abc.json in the models folder.
  const bool isPath = nameOrPath.find('/') != std::string::npos ||
                      (path.extension() == ".json" && fs::exists(path));
  if (!isPath) {
    path = fs::path(modelsDir.empty() ? DefaultModelsDir() : modelsDir) / (nameOrPath + ".json");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("model " + nameOrPath + ": cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  Json::Value root;
  if (!ParseJson(text.str(), root)) Fail(nameOrPath, "not valid JSON");
  // Up to here errors name what the caller asked for; from here on the name is the file name
  // without its extension.
  return ParseModel(root, path.stem().string());
}

std::vector<std::string> ListModels(const std::string& modelsDir) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e :
       fs::directory_iterator(modelsDir.empty() ? DefaultModelsDir() : modelsDir, ec)) {
    if (e.path().extension() == ".json") names.push_back(e.path().stem().string());
  }
  // The directory is read in no set order, so sorting keeps the list the same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace sim
