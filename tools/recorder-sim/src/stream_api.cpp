// Stream configuration with its ranges, colour settings and the key-frame request.

#include <algorithm>
#include <cctype>
#include <functional>
#include <vector>

#include "api_dispatcher.h"
#include "channel_set.h"
#include "json_text.h"
#include "rtsp_service.h"

namespace sim {
namespace {

// The spellings that are stored and reported; a client may send them in any case.
const char* const kQualities[] = {"Lowest", "Lower", "Low", "Medium", "Higher", "Highest"};

std::string Lower(std::string s) {
  // The cast matters because tolower is undefined for negative char values.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Lets "2560 X 1440" match "2560x1440": blanks are removed and letters lowered.
std::string Compact(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c != ' ') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// The entry of choices that equals text ignoring case (and blanks when compact), or null.
const std::string* Pick(const std::vector<std::string>& choices, const std::string& text,
                        bool compact) {
  // The result points into choices, so it is valid only as long as that vector lives.
  for (const std::string& c : choices) {
    if (compact ? Compact(c) == Compact(text) : Lower(c) == Lower(text)) return &c;
  }
  return nullptr;
}

// Audio comes from the channel's model, the other values from the stream's settings. The settings
// belong to core.state, so StreamGet calls this under core.mutex.
Json::Value StreamJson(const ChannelModel& c, const StreamConfig& s) {
  Json::Value v(Json::objectValue);
  v["stream_type"] = "Normal";
  v["video_encode_type"] = s.codec;
  v["resolution"] = s.resolution;
  v["fps"] = s.fps;
  v["i_frame_interval"] = s.gop;
  v["bitrate_control"] = s.bitrateControl;
  v["bitrate"] = s.bitrate;
  v["bitrate_mode"] = s.bitrateMode;
  v["custom_bitrate"] = s.customBitrate;
  v["video_quality"] = s.quality;
  v["audio"] = c.audio;
  return v;
}

// Applies the members of change to s when each is valid; false (s untouched) otherwise.
bool ApplyStreamChange(const StreamRange& r, const Json::Value& change, StreamConfig& s) {
  // Changes go to a copy, so a late failure undoes the earlier ones: fps 10 followed by a bad
  // resolution leaves both as they were. Members with other names are ignored, which lets a client
  // send back the whole object it got from Get, stream_type and audio included.
  StreamConfig n = s;
  for (const std::string& name : change.getMemberNames()) {
    const Json::Value& v = change[name];
    if (name == "video_encode_type") {
      const std::string* codec = v.isString() ? Pick(r.codecs, v.asString(), false) : nullptr;
      if (codec == nullptr) return false;
      // Takes the spelling of the range list, not the client's, so later exact comparisons with
      // the codec name still work.
      n.codec = *codec;
    } else if (name == "resolution") {
      // Blanks are ignored for resolutions only; codec and quality names must match them.
      const std::string* res = v.isString() ? Pick(r.resolutions, v.asString(), true) : nullptr;
      if (res == nullptr) return false;
      n.resolution = *res;
    } else if (name == "fps") {
      // isInt comes first because asInt throws on a value such as a string. With maxFps 25, the
      // values 1 to 25 pass and 0 and 26 fail.
      if (!v.isInt() || v.asInt() < 1 || v.asInt() > r.maxFps) return false;
      n.fps = v.asInt();
    } else if (name == "i_frame_interval") {
      if (!v.isInt() || v.asInt() < r.gopMin || v.asInt() > r.gopMax) return false;
      n.gop = v.asInt();
    } else if (name == "bitrate_control") {
      if (!v.isString() || (Lower(v.asString()) != "cbr" && Lower(v.asString()) != "vbr")) {
        return false;
      }
      n.bitrateControl = Lower(v.asString()) == "cbr" ? "CBR" : "VBR";
    } else if (name == "bitrate") {
      // Any positive number passes here, whereas custom_bitrate must lie between customMin and
      // customMax.
      if (!v.isInt() || v.asInt() <= 0) return false;
      n.bitrate = v.asInt();
    } else if (name == "custom_bitrate") {
      if (!v.isInt() || v.asInt() < r.customMin || v.asInt() > r.customMax) return false;
      n.customBitrate = v.asInt();
    } else if (name == "bitrate_mode") {
      // A value that is not a string becomes empty text and so fails both comparisons below.
      const std::string mode = v.isString() ? Lower(v.asString()) : std::string();
      if (mode != "predefined" && mode != "userdefined") return false;
      n.bitrateMode = mode == "predefined" ? "PreDefined" : "UserDefined";
    } else if (name == "video_quality") {
      const std::string* q = nullptr;
      const std::vector<std::string> qualities(std::begin(kQualities), std::end(kQualities));
      if (v.isString()) q = Pick(qualities, v.asString(), false);
      if (q == nullptr) return false;
      // q points into the local vector, so the text must be copied before this block ends.
      n.quality = *q;
    }
  }
  s = n;
  return true;
}

void StreamGet(int stream, RecorderCore& core, const ApiRequest&, httplib::Response& res) {
  if (!core.model.hasStream[stream]) {
    Reply(res, 404, Failure("not_found"));
    return;
  }
  Json::Value info(Json::objectValue);
  {
    // Guards core.state only while the values are copied to JSON; the reply is sent after the lock
    // is released.
    std::lock_guard<std::mutex> lock(core.mutex);
    // Channels in the model and in the state are matched by position, so both lists must keep the
    // same order.
    for (size_t i = 0; i < core.model.channels.size(); ++i) {
      const ChannelModel& c = core.model.channels[i];
      info[c.key] = StreamJson(c, core.state.channels[i].stream[stream]);
    }
  }
  Json::Value data(Json::objectValue);
  data["channel_info"] = info;
  Reply(res, 200, Success(data));
}

void StreamSet(int stream, RecorderCore& core, const ApiRequest& req, httplib::Response& res) {
  if (!core.model.hasStream[stream]) {
    Reply(res, 404, Failure("not_found"));
    return;
  }
  const StreamRange& range = core.model.range[stream];
  // The first function finds the stream's settings in a channel, the second checks and applies one
  // change, and the third stores the result. Keeping the store separate lets it count a revision
  // along with the new settings.
  SetPerChannel(
      core, req, res, [stream](ChannelState& c) -> StreamConfig& { return c.stream[stream]; },
      [&range](const Json::Value& change, StreamConfig& s) {
        return ApplyStreamChange(range, change, s);
      },
      [stream](ChannelState& c, StreamConfig s) {
        c.stream[stream] = s;
        // Goes up with each store, even when the new settings equal the old ones.
        ++c.streamRevision[stream];
      });
}

// Reads only the model, so it takes no lock. Its arrays are parallel: entry i of the fps and
// custom_bitrate ranges belongs to resolution i. With two resolutions and maxFps 25, fps holds two
// lists, each 1 to 25.
void StreamRangeGet(int stream, RecorderCore& core, const ApiRequest&, httplib::Response& res) {
  if (!core.model.hasStream[stream]) {
    Reply(res, 404, Failure("not_found"));
    return;
  }
  const StreamRange& r = core.model.range[stream];
  Json::Value ability(Json::objectValue);
  Json::Value& codecs = ability["video_encode_type"]["items"];
  codecs = Json::Value(Json::arrayValue);
  for (const std::string& c : r.codecs) codecs.append(c);
  Json::Value info(Json::objectValue);
  // These references stay valid while further members are added, because a Json object keeps its
  // members in a map.
  Json::Value& resolutions = info["resolution"]["items"];
  Json::Value& fps = info["fps"]["ranges"];
  Json::Value& custom = info["custom_bitrate"]["ranges"];
  // Made arrays up front, so that a stream without resolutions answers with empty lists rather
  // than null.
  resolutions = fps = custom = Json::Value(Json::arrayValue);
  for (const std::string& res_text : r.resolutions) {
    resolutions.append(res_text);
    Json::Value rates(Json::arrayValue);
    for (int f = 1; f <= r.maxFps; ++f) rates.append(f);
    fps.append(rates);
    Json::Value limits(Json::objectValue);
    limits["min"] = r.customMin;
    limits["max"] = r.customMax;
    custom.append(limits);
  }
  Json::Value rates(Json::arrayValue);
  for (int b : r.bitrates) rates.append(b);
  // The bitrates are one list inside the ranges array, shared by all resolutions, not one list per
  // resolution.
  info["bitrate"]["ranges"].append(rates);
  // append stores a copy, so info must be complete by now.
  ability["streaminfo"]["items"].append(info);
  // The same interval limits are repeated under each codec name, as the answer is keyed by codec.
  for (const std::string& c : r.codecs) {
    ability["i_frame_interval"]["items"][c]["min"] = r.gopMin;
    ability["i_frame_interval"]["items"][c]["max"] = r.gopMax;
  }
  Json::Value items(Json::objectValue);
  // Ranges belong to the stream, so each channel gets a copy of the same description.
  for (const ChannelModel& c : core.model.channels) items[c.key]["items"] = ability;
  Json::Value data(Json::objectValue);
  data["channel_info"]["items"] = items;
  Reply(res, 200, Success(data));
}

// Works in two passes: the first checks each listed channel and the second acts. One bad entry
// therefore refuses the whole request before a counter moves. These refusals carry HTTP status 200
// with the error in the body, unlike the 404 for a stream the model lacks in the handlers above.
void ForceIFrame(RecorderCore& core, const ApiRequest& req, httplib::Response& res) {
  if (!RequireObjectBody(req, res)) return;
  const Json::Value* info = ChannelInfo(req.body);
  if (info == nullptr || info->empty()) {
    Reply(res, 200, Failure("invalid_param"));
    return;
  }
  std::vector<std::pair<int, int>> forced;
  for (const std::string& key : info->getMemberNames()) {
    const int index = core.ChannelIndex(key);
    const Json::Value& v = (*info)[key];
    const std::optional<std::string> type = StringMember(v, "stream_type");
    // A missing stream_type, or a text other than "substream" in any case, selects the main
    // stream.
    const int stream = type && Lower(*type) == "substream" ? kSubStream : kMainStream;
    // An unknown channel key gives a negative index; it must be caught here because the index is
    // later cast to size_t.
    if (index < 0 || BoolMember(v, "force_iframe") != true || !core.model.hasStream[stream]) {
      Reply(res, 200, Failure("invalid_param"));
      return;
    }
    forced.emplace_back(index, stream);
  }
  {
    std::lock_guard<std::mutex> lock(core.mutex);
    for (auto [index, stream] : forced) {
      ++core.state.channels[static_cast<size_t>(index)].forcedKeyFrames[stream];
    }
  }
  // Runs after core.mutex is released, so the RTSP calls do not hold up other users of the state.
  // Without a service the requests are still counted and the answer is success.
  if (RtspService* rtsp = core.rtsp.load()) {
    for (auto [index, stream] : forced) rtsp->ForceKeyFrame(index, stream);
  }
  Reply(res, 200, Success());
}

void ColourGet(RecorderCore& core, const ApiRequest&, httplib::Response& res) {
  Json::Value info(Json::objectValue);
  {
    std::lock_guard<std::mutex> lock(core.mutex);
    // Each channel's key comes from the model and its values from the state entry at the same
    // position.
    for (size_t i = 0; i < core.model.channels.size(); ++i) {
      const Colour& c = core.state.channels[i].colour;
      Json::Value v(Json::objectValue);
      v["hue"] = c.hue;
      v["bright"] = c.bright;
      v["contrast"] = c.contrast;
      v["saturation"] = c.saturation;
      v["sharpness"] = c.sharpness;
      v["support_default"] = true;
      info[core.model.channels[i].key] = v;
    }
  }
  Json::Value data(Json::objectValue);
  data["channel_info"] = info;
  Reply(res, 200, Success(data));
}

void ColourSet(RecorderCore& core, const ApiRequest& req, httplib::Response& res) {
  const auto slot = [](ChannelState& c) -> Colour& { return c.colour; };
  SetPerChannel(core, req, res, slot, [](const Json::Value& v, Colour& c) {
    // Pairs each JSON name with the member it sets, so one loop checks them all by the same rule.
    const std::pair<const char*, int*> fields[] = {{"hue", &c.hue},
                                                   {"bright", &c.bright},
                                                   {"contrast", &c.contrast},
                                                   {"saturation", &c.saturation},
                                                   {"sharpness", &c.sharpness}};
    for (const auto& [name, field] : fields) {
      // A missing name keeps its present value, so a client may send just one setting.
      if (!v.isMember(name)) continue;
      // 0 and 255 pass; -1, 256 and a text such as "10" make the change fail.
      if (!v[name].isInt() || v[name].asInt() < 0 || v[name].asInt() > 255) return false;
      *field = v[name].asInt();
    }
    return true;
  });
}

// Fixes the stream number, giving a stream handler the signature the route table needs. The
// function pointer and the number are captured by value, so the handler can outlive this call.
ApiHandler ForStream(void (*fn)(int, RecorderCore&, const ApiRequest&, httplib::Response&),
                     int stream) {
  return [fn, stream](RecorderCore& core, const ApiRequest& req, httplib::Response& res) {
    fn(stream, core, req, res);
  };
}

}  // namespace

void RegisterStreamApi(ApiRoutes& routes) {
  const char* names[2] = {"MainStream", "SubStream"};
  // s is both the index into names and the stream number used for hasStream, range and the
  // channel's settings, so the order of names matters. For example,
  // "/API/StreamConfig/SubStream/Set" runs StreamSet with stream 1.
  for (int s = 0; s < 2; ++s) {
    const std::string base = std::string("/API/StreamConfig/") + names[s];
    routes[base + "/Get"] = {true, ForStream(StreamGet, s)};
    routes[base + "/Set"] = {true, ForStream(StreamSet, s)};
    routes[base + "/Range"] = {true, ForStream(StreamRangeGet, s)};
  }
  routes["/API/ForceIFrame/Set"] = {true, ForceIFrame};
  routes["/API/ChannelConfig/Color/Get"] = {true, ColourGet};
  routes["/API/ChannelConfig/Color/Set"] = {true, ColourSet};
}

}  // namespace sim
