// The control API under "/sim/": JSON in and out, no authentication. It does what the
// Recorder's control methods do.

#include "control_api.h"

#include "api_dispatcher.h"
#include "json_text.h"
#include "rtsp_service.h"

namespace sim {
namespace {

// Takes extra by value and adds "result" to the copy, so a handler can pass a finished view such
// as StateView's and get one flat object back.
void Ok(httplib::Response& res, Json::Value extra = Json::Value(Json::objectValue)) {
  extra["result"] = "success";
  Reply(res, 200, extra);
}

void Bad(httplib::Response& res, const std::string& why) {
  Json::Value v(Json::objectValue);
  v["result"] = "failed";
  v["error"] = why;
  Reply(res, 400, v);
}

// "CH1", "IP_CH2" or a 1-based position among all channels.
std::string ChannelKey(const RecorderCore& core, const Json::Value& v) {
  // A string passes unchecked, so the lookup that receives the key decides whether the channel
  // exists. The number 1 gives channels[0]; 0, negative numbers and numbers past the last channel
  // give an empty key.
  if (v.isString()) return v.asString();
  if (v.isInt() && v.asInt() >= 1 && v.asInt() <= static_cast<int>(core.model.channels.size())) {
    return core.model.channels[static_cast<size_t>(v.asInt() - 1)].key;
  }
  return {};
}

// Gathers the whole change first and hands it to the core in one call, so a malformed
// "record_flag" is refused before the channel is touched. Members that are left out stay unset in
// the change.
void SetChannel(RecorderCore& core, const Json::Value& body, httplib::Response& res) {
  if (!body.isObject()) return Bad(res, "a JSON object is expected");
  ChannelChange change;
  change.motion = BoolMember(body, "motion");
  change.videoloss = BoolMember(body, "videoloss");
  change.connectStatus = StringMember(body, "connect_status");
  if (body.isMember("record_flag")) {
    const Json::Value& flags = body["record_flag"];
    if (!flags.isObject()) return Bad(res, "\"record_flag\" maps cause letters to texts");
    std::map<std::string, std::string> map;
    for (const std::string& cause : flags.getMemberNames()) {
      if (!flags[cause].isString()) return Bad(res, "\"record_flag\" maps cause letters to texts");
      map[cause] = flags[cause].asString();
    }
    change.recordFlag = std::move(map);
  }
  if (!core.SetChannelState(ChannelKey(core, body["channel"]), change)) {
    return Bad(res, "no such channel");
  }
  Ok(res);
}

// Serves both the input and the output route: the flag picks the member that carries the number as
// well as the core method. Both members are required, so a request without "active" is refused and
// not read as false.
void SetIo(bool input, RecorderCore& core, const Json::Value& body, httplib::Response& res) {
  const char* key = input ? "input" : "output";
  const std::optional<int> number = IntMember(body, key);
  const std::optional<bool> active = BoolMember(body, "active");
  if (!number || !active) return Bad(res, std::string("needs \"") + key + "\" and \"active\"");
  const bool done =
      input ? core.SetInputState(*number, *active) : core.SetOutputState(*number, *active);
  if (!done) return Bad(res, std::string("no such ") + key);
  Ok(res);
}

void SetPlayback(RecorderCore& core, const Json::Value& body, httplib::Response& res) {
  const std::optional<bool> active = BoolMember(body, "active");
  if (!active) return Bad(res, "needs \"active\"");
  core.SetPlaybackState(*active);
  Ok(res);
}

void Sessions(RecorderCore& core, const Json::Value&, httplib::Response& res) {
  Json::Value v(Json::objectValue);
  v["live"] = Json::Value(Json::arrayValue);
  for (const std::string& token : core.sessions.LiveTokens()) v["live"].append(token);
  Ok(res, v);
}

// Serves the expire and the drop route, which differ only in the session store's method. The
// answer's "count" is what that method returns.
void EndSessions(bool expire, RecorderCore& core, const Json::Value& body, httplib::Response& res) {
  const std::string token = StringMember(body, "token").value_or("");
  Json::Value v(Json::objectValue);
  v["count"] = expire ? core.sessions.Expire(token) : core.sessions.Drop(token);
  Ok(res, v);
}

void Config(RecorderCore& core, const Json::Value& body, httplib::Response& res) {
  if (!body.isObject()) return Bad(res, "a JSON object is expected");
  const std::optional<int> hold = IntMember(body, "event_hold_ms");
  const std::optional<int> timeout = IntMember(body, "session_timeout_ms");
  const std::optional<int> limit = IntMember(body, "session_limit");
  const std::optional<bool> first = BoolMember(body, "first_login");
  // All limits are checked before the first one is stored, so a request with one negative value
  // changes nothing. Zero passes.
  if ((hold && *hold < 0) || (timeout && *timeout < 0) || (limit && *limit < 0)) {
    return Bad(res, "values must not be negative");
  }
  if (timeout) core.sessions.SetTimeout(std::chrono::milliseconds(*timeout));
  if (limit) core.sessions.SetLimit(*limit);
  // Taken only after the session settings are done; here it covers eventHold, firstLogin and the
  // read for the answer, which reports the hold in force even when the request did not change it.
  std::lock_guard<std::mutex> lock(core.mutex);
  if (hold) core.eventHold = std::chrono::milliseconds(*hold);
  if (first) core.state.firstLogin = *first;
  Json::Value v(Json::objectValue);
  v["event_hold_ms"] = static_cast<Json::Int64>(core.eventHold.count());
  Ok(res, v);
}

// Only "path" is required; the other members fall back to no delay, no stall, no reset and a
// "times" of -1. The fault is built and checked in full before it joins the list, so a refused
// request leaves the active faults as they were.
void AddFault(RecorderCore& core, const Json::Value& body, httplib::Response& res) {
  const std::optional<std::string> path = StringMember(body, "path");
  if (!path || path->empty()) return Bad(res, "needs \"path\"");
  Fault f;
  f.path = *path;
  f.status = IntMember(body, "status");
  if (body.isMember("body")) {
    // A string is kept as it is, which lets a fault carry text that is not JSON. Any other value
    // is stored as its JSON text, so {"a":1} becomes an answer body of that object.
    f.body = body["body"].isString() ? body["body"].asString() : WriteJson(body["body"]);
  }
  f.delay = std::chrono::milliseconds(IntMember(body, "delay_ms").value_or(0));
  f.stall = BoolMember(body, "stall").value_or(false);
  f.reset = BoolMember(body, "reset").value_or(false);
  const std::optional<int> cut = IntMember(body, "cut_body");
  if (cut && *cut < 0) return Bad(res, "bad cut_body");
  if (cut) f.cutBody = static_cast<size_t>(*cut);
  f.times = IntMember(body, "times").value_or(-1);
  // A "times" of 0 is refused, while a missing one has already become -1 above. A status is
  // optional, but when given it must lie in 100 to 599, so 99 and 600 both fail.
  if (f.delay.count() < 0 || f.times == 0 || (f.status && (*f.status < 100 || *f.status > 599))) {
    return Bad(res, "bad delay_ms, times or status");
  }
  core.faults.Add(std::move(f));
  // Requests can be held until the faults change, so waiters are woken after the list is updated;
  // woken earlier, they could look at the old list and go back to waiting.
  core.NotifyAll();
  Ok(res);
}

// "status", "body" and "cut_body" appear only for faults that set them. "body" comes back as text,
// even when it was given to AddFault as a JSON object.
void ListFaults(RecorderCore& core, const Json::Value&, httplib::Response& res) {
  Json::Value list(Json::arrayValue);
  for (const Fault& f : core.faults.List()) {
    Json::Value v(Json::objectValue);
    v["path"] = f.path;
    if (f.status) v["status"] = *f.status;
    if (f.body) v["body"] = *f.body;
    v["delay_ms"] = static_cast<Json::Int64>(f.delay.count());
    v["stall"] = f.stall;
    v["reset"] = f.reset;
    if (f.cutBody) v["cut_body"] = static_cast<Json::UInt64>(*f.cutBody);
    v["times"] = f.times;
    list.append(v);
  }
  Json::Value v(Json::objectValue);
  v["faults"] = list;
  Ok(res, v);
}

void ClearFaults(RecorderCore& core, const Json::Value&, httplib::Response& res) {
  core.faults.Clear();
  core.NotifyAll();
  Ok(res);
}

void GetLog(RecorderCore& core, const Json::Value&, httplib::Response& res) {
  Json::Value v(Json::objectValue);
  v["requests"] = LogView(core.log.Entries());
  Ok(res, v);
}

void ClearLog(RecorderCore& core, const Json::Value&, httplib::Response& res) {
  core.log.Clear();
  Ok(res);
}

void GetState(RecorderCore& core, const Json::Value&, httplib::Response& res) {
  Ok(res, StateView(core));
}

void GetPtz(RecorderCore& core, const Json::Value&, httplib::Response& res) {
  Ok(res, PtzView(core));
}

// With "enabled" false the extension is removed and the other members are ignored. Otherwise
// "data_hex" is required and "profile" is optional, keeping the default of RtpExtension when
// absent. Set runs only after every digit has passed, so a bad request leaves the current
// extension in place.
void SetExtension(RecorderCore& core, const Json::Value& body, httplib::Response& res) {
  if (!BoolMember(body, "enabled").value_or(true)) {
    core.rtpExtension->Set(std::nullopt);
    return Ok(res);
  }
  RtpExtension ext;
  const std::optional<int> profile = IntMember(body, "profile");
  if (profile) {
    if (*profile < 0 || *profile > 0xFFFF) return Bad(res, "\"profile\" is 0 to 65535");
    ext.profile = static_cast<uint16_t>(*profile);
  }
  const std::string hex = StringMember(body, "data_hex").value_or("");
  // Two digits make a byte, so the limit of 2048 digits allows 1024 bytes of data.
  if (hex.size() % 2 != 0 || hex.size() > 2048)
    return Bad(res, "\"data_hex\": pairs of hex digits");
  for (size_t i = 0; i < hex.size(); i += 2) {
    const std::string pair = hex.substr(i, 2);
    // std::stoi alone is too lenient: it would read "5g" as 5 and accept a sign or a leading
    // blank, and it throws when no digit is found. After this test a pair such as "1f" can only
    // become 31.
    if (pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
      return Bad(res, "\"data_hex\": pairs of hex digits");
    }
    ext.data.push_back(static_cast<uint8_t>(std::stoi(pair, nullptr, 16)));
  }
  // Reached with no data when "data_hex" is missing or has no digits, since the loop above then
  // never runs.
  if (ext.data.empty()) return Bad(res, "\"data_hex\" is empty");
  core.rtpExtension->Set(std::move(ext));
  Ok(res);
}

void Info(RecorderCore& core, const Json::Value&, httplib::Response& res) {
  Json::Value v(Json::objectValue);
  v["model"] = core.model.name;
  v["description"] = core.model.description;
  v["http_port"] = core.httpPort.load();
  v["rtsp_port"] = core.rtspPort.load();
  v["rtsp_form"] = core.model.queryForm ? "query" : "path";
  v["channels"] = Json::Value(Json::arrayValue);
  for (const ChannelModel& c : core.model.channels) v["channels"].append(c.key);
  v["streams"] = Json::Value(Json::arrayValue);
  if (core.model.hasStream[kMainStream]) v["streams"].append("main");
  if (core.model.hasStream[kSubStream]) v["streams"].append("sub");
  v["inputs"] = core.model.alarmIn;
  v["outputs"] = core.model.alarmOut;
  Ok(res, v);
}

// Fixes the leading flag of a handler, which gives it the ControlHandler signature and lets one
// function stand behind two routes. The lambda copies the function pointer and the flag, so it
// depends on nothing from the caller.
ControlHandler Bind(void (*fn)(bool, RecorderCore&, const Json::Value&, httplib::Response&),
                    bool flag) {
  return [fn, flag](RecorderCore& core, const Json::Value& body, httplib::Response& res) {
    fn(flag, core, body, res);
  };
}

}  // namespace

Json::Value LogView(const std::vector<LoggedRequest>& entries) {
  Json::Value list(Json::arrayValue);
  for (const LoggedRequest& r : entries) {
    Json::Value v(Json::objectValue);
    v["request_line"] = r.requestLine;
    v["method"] = r.method;
    v["path"] = r.path;
    v["version"] = r.version;
    // Headers go out as [name, value] pairs and not as an object, because an object would merge
    // repeated names and sort them. Assigning the array first makes a request without headers give
    // [] and not null.
    Json::Value& headers = v["headers"];
    headers = Json::Value(Json::arrayValue);
    for (const auto& [name, value] : r.headers) {
      Json::Value h(Json::arrayValue);
      h.append(name);
      h.append(value);
      headers.append(h);
    }
    v["body"] = r.body;
    v["status"] = r.status;
    list.append(v);
  }
  return list;
}

// Locks core.mutex for the whole view, so the command log and the positions belong to the same
// moment. A caller must not hold that mutex already.
Json::Value PtzView(RecorderCore& core) {
  std::lock_guard<std::mutex> lock(core.mutex);
  Json::Value v(Json::objectValue);
  Json::Value& commands = v["commands"];
  commands = Json::Value(Json::arrayValue);
  for (const PtzCommand& c : core.state.ptzLog) {
    Json::Value e(Json::objectValue);
    e["channel"] = c.channel;
    e["cmd"] = c.cmd;
    e["state"] = c.state;
    e["speed"] = c.speed;
    e["preset"] = c.preset;
    e["body"] = c.body;
    commands.append(e);
  }
  // The model's channels and the state's channels are matched by index: the key comes from one and
  // the PTZ state from the other, so both lists need the same order and length.
  for (size_t i = 0; i < core.model.channels.size(); ++i) {
    const PtzState& p = core.state.channels[i].ptz;
    Json::Value e(Json::objectValue);
    e["pan"] = p.position.pan;
    e["tilt"] = p.position.tilt;
    e["zoom"] = p.position.zoom;
    e["focus"] = p.position.focus;
    e["iris"] = p.position.iris;
    e["moving"] = p.moving;
    e["cruise"] = p.cruise;
    e["presets"] = Json::Value(Json::arrayValue);
    // Lists the numbers of the stored presets, without their positions.
    for (const auto& [n, pos] : p.presets) e["presets"].append(n);
    v["channels"][core.model.channels[i].key] = e;
  }
  return v;
}

// Asks the RTSP service for its figures before taking core.mutex, so the service is not called
// with the lock held. The stream counts can therefore be slightly older than the rest of the view.
// A caller must not hold the mutex.
Json::Value StateView(RecorderCore& core) {
  RtspService* rtsp = core.rtsp.load();
  const int liveStreams = rtsp != nullptr ? rtsp->LiveStreams() : 0;
  // Without a service each channel gets a zero, which keeps rtspSessions[i] in range in the loop
  // below.
  const std::vector<int> rtspSessions = rtsp != nullptr
                                            ? rtsp->SessionsPerChannel()
                                            : std::vector<int>(core.model.channels.size(), 0);
  std::lock_guard<std::mutex> lock(core.mutex);
  Json::Value v(Json::objectValue);
  v["live_streams"] = liveStreams;
  v["device_name"] = core.state.deviceName;
  v["first_login"] = core.state.firstLogin;
  v["playback"] = core.state.playback;
  v["event_position"] = static_cast<Json::UInt64>(core.journal.head());
  v["held_event_polls"] = core.heldPolls;
  for (size_t i = 0; i < core.model.channels.size(); ++i) {
    const ChannelState& c = core.state.channels[i];
    Json::Value e(Json::objectValue);
    e["motion"] = c.motionActive;
    e["videoloss"] = c.videoloss;
    e["connect_status"] = c.connectStatus;
    e["rtsp_stalled"] = core.rtspStalls->Stalled(static_cast<int>(i));
    e["rtsp_sessions"] = rtspSessions[i];
    e["record_flag"] = Json::Value(Json::objectValue);
    for (const auto& [cause, text] : c.recordFlag) e["record_flag"][cause] = text;
    for (int s = 0; s < 2; ++s) {
      // A stream that the model lacks gets no member at all, so a reader has to test for "main"
      // and "sub" before using them.
      if (!core.model.hasStream[s]) continue;
      const StreamConfig& sc = c.stream[s];
      Json::Value& st = e[s == kMainStream ? "main" : "sub"];
      st["codec"] = sc.codec;
      st["resolution"] = sc.resolution;
      st["fps"] = sc.fps;
      st["gop"] = sc.gop;
      st["bitrate"] = sc.bitrate;
      st["forced_key_frames"] = c.forcedKeyFrames[s];
    }
    e["colour"]["hue"] = c.colour.hue;
    e["colour"]["bright"] = c.colour.bright;
    e["colour"]["contrast"] = c.colour.contrast;
    e["colour"]["saturation"] = c.colour.saturation;
    e["colour"]["sharpness"] = c.colour.sharpness;
    e["motion_detection"]["switch"] = c.motion.enabled;
    e["motion_detection"]["sensitivity"] = c.motion.sensitivity;
    e["record"]["record_switch"] = c.record.recordSwitch;
    e["record"]["stream_mode"] = c.record.streamMode;
    e["record"]["prerecord"] = c.record.prerecord;
    e["talk"]["bytes"] = static_cast<Json::UInt64>(c.talkBytes);
    e["talk"]["packets"] = static_cast<Json::UInt64>(c.talkPackets);
    v["channels"][core.model.channels[i].key] = e;
  }
  v["inputs"] = Json::Value(Json::arrayValue);
  for (const AlarmInput& in : core.state.inputs) {
    Json::Value e(Json::objectValue);
    e["name"] = in.name;
    e["alarm_type"] = in.alarmType;
    e["active"] = in.active;
    v["inputs"].append(e);
  }
  v["outputs"] = Json::Value(Json::arrayValue);
  for (bool on : core.state.outputs) v["outputs"].append(on);
  return v;
}

// Reports how many clients the service dropped, or 0 when there is no service. The index stays -1
// when the request names no channel.
void DropRtsp(RecorderCore& core, const Json::Value& body, httplib::Response& res) {
  int index = -1;
  if (body.isObject() && body.isMember("channel")) {
    index = core.ChannelIndex(ChannelKey(core, body["channel"]));
    // An unknown channel also has a negative index, so without this check a mistyped name would be
    // treated like a request that names no channel.
    if (index < 0) return Bad(res, "no such channel");
  }
  RtspService* rtsp = core.rtsp.load();
  Json::Value v(Json::objectValue);
  v["dropped"] = rtsp != nullptr ? rtsp->DropClients(index) : 0;
  Ok(res, v);
}

// A stream that never starts: its RTSP media is refused until cleared.
void RefuseRtsp(RecorderCore& core, const Json::Value& body, httplib::Response& res) {
  if (!body.isObject() || !body.isMember("channel")) return Bad(res, "channel missing");
  const int index = core.ChannelIndex(ChannelKey(core, body["channel"]));
  if (index < 0) return Bad(res, "no such channel");
  // Left out, "stream" is 0 and "refused" is true, so {"channel":"CH1"} refuses stream 0 of CH1.
  // get returns by value, and binding it to a const reference keeps the temporary alive to the end
  // of the function.
  const Json::Value& stream = body.get("stream", 0);
  if (!stream.isInt() || stream.asInt() < 0 || stream.asInt() > 1)
    return Bad(res, "stream is 0 or 1");
  const Json::Value& refused = body.get("refused", true);
  if (!refused.isBool()) return Bad(res, "refused is a boolean");
  {
    // The flag and the revision change under one lock, so code that takes the mutex cannot see the
    // new flag with the old revision. The revision also rises when a refusal is lifted.
    std::lock_guard<std::mutex> lock(core.mutex);
    ChannelState& channel = core.state.channels[static_cast<size_t>(index)];
    channel.streamRefused[stream.asInt()] = refused.asBool();
    // New clients get new media, so the refusal holds for them.
    ++channel.streamRevision[stream.asInt()];
  }
  Ok(res);
}

// Media stops, sessions stay: {"channel":"CH1"} or {} for all, "ms" for a stall that ends by
// itself, "stalled":false to end one.
void StallRtsp(RecorderCore& core, const Json::Value& body, httplib::Response& res) {
  if (!body.isObject()) return Bad(res, "a JSON object is expected");
  int index = -1;
  if (body.isMember("channel")) {
    index = core.ChannelIndex(ChannelKey(core, body["channel"]));
    // A named but unknown channel is refused here, because passing its negative index on would
    // stall every channel.
    if (index < 0) return Bad(res, "no such channel");
  }
  const Json::Value& stalled = body.get("stalled", true);
  if (!stalled.isBool()) return Bad(res, "stalled is a boolean");
  std::optional<std::chrono::milliseconds> duration;
  if (body.isMember("ms")) {
    const Json::Value& ms = body["ms"];
    // Checked even when "stalled" is false, although the duration is used only to start a stall.
    // Without "ms" the duration stays unset and the stall has no end of its own.
    if (!ms.isInt() || ms.asInt() < 1) return Bad(res, "ms is a positive number of milliseconds");
    duration = std::chrono::milliseconds(ms.asInt());
  }
  if (stalled.asBool()) {
    StallRtspChannel(core, index, duration);
  } else {
    EndRtspChannelStall(core, index);
  }
  Ok(res);
}

// Keys join the method and the path with a blank, so one path can have several handlers:
// "/sim/faults" lists on GET, adds on POST and clears on DELETE. For the bound handlers, true
// means input or expire and false means output or drop.
void RegisterControlApi(ControlRoutes& routes) {
  routes["GET /sim/info"] = Info;
  routes["GET /sim/state"] = GetState;
  routes["POST /sim/channel"] = SetChannel;
  routes["POST /sim/input"] = Bind(SetIo, true);
  routes["POST /sim/output"] = Bind(SetIo, false);
  routes["POST /sim/playback"] = SetPlayback;
  routes["GET /sim/sessions"] = Sessions;
  routes["POST /sim/sessions/expire"] = Bind(EndSessions, true);
  routes["POST /sim/sessions/drop"] = Bind(EndSessions, false);
  routes["POST /sim/config"] = Config;
  routes["GET /sim/faults"] = ListFaults;
  routes["POST /sim/faults"] = AddFault;
  routes["DELETE /sim/faults"] = ClearFaults;
  routes["GET /sim/log"] = GetLog;
  routes["DELETE /sim/log"] = ClearLog;
  routes["GET /sim/ptz"] = GetPtz;
  routes["POST /sim/rtp_extension"] = SetExtension;
  routes["POST /sim/rtsp/drop"] = DropRtsp;
  routes["POST /sim/rtsp/refuse"] = RefuseRtsp;
  routes["POST /sim/rtsp/stall"] = StallRtsp;
}

}  // namespace sim
