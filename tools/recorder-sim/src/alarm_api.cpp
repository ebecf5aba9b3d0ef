// Motion detection, alarm inputs and outputs, and recording configuration.

#include <vector>

#include "api_dispatcher.h"
#include "channel_set.h"
#include "json_text.h"

namespace sim {
namespace {

Json::Value MotionJson(const MotionSetting& m) {
  Json::Value v(Json::objectValue);
  v["switch"] = m.enabled;
  v["sensitivity"] = m.sensitivity;
  v["target_type"] = "Motion";
  Json::Value& region = v["region_setting"];
  // Made an array before the loop so that a region without cells gives [] rather than null. The
  // reference points into v, so the appends land there.
  region = Json::Value(Json::arrayValue);
  for (int cell : m.region) region.append(cell);
  return v;
}

void MotionGet(RecorderCore& core, const ApiRequest& req, httplib::Response& res) {
  // -1 stands for every channel. A named channel narrows the answer to its index, and an unknown
  // name is refused before the lock is taken.
  int only = -1;
  if (const Json::Value* data = ObjectMember(req.body, "data")) {
    if (const std::optional<std::string> channel = StringMember(*data, "channel")) {
      only = core.ChannelIndex(*channel);
      if (only < 0) {
        Reply(res, 200, Failure("invalid_param"));
        return;
      }
    }
  }
  Json::Value info(Json::objectValue);
  {
    // Held just while the state is copied into JSON; the reply is put together after the lock is
    // released.
    std::lock_guard<std::mutex> lock(core.mutex);
    for (size_t i = 0; i < core.model.channels.size(); ++i) {
      if (only >= 0 && static_cast<int>(i) != only) continue;
      info[core.model.channels[i].key] = MotionJson(core.state.channels[i].motion);
    }
  }
  Json::Value data(Json::objectValue);
  data["page_type"] = "ChannelConfig";
  data["channel_info"] = info;
  Reply(res, 200, Success(data));
}

// The slot picks the part of a channel's state that SetPerChannel hands to the second function,
// which takes over the members present. A member left out keeps its value, and one of the wrong
// type ends the work with false.
void MotionSet(RecorderCore& core, const ApiRequest& req, httplib::Response& res) {
  const auto slot = [](ChannelState& c) -> MotionSetting& { return c.motion; };
  SetPerChannel(core, req, res, slot, [](const Json::Value& v, MotionSetting& m) {
    if (v.isMember("switch")) {
      if (!v["switch"].isBool()) return false;
      m.enabled = v["switch"].asBool();
    }
    if (v.isMember("sensitivity")) {
      if (!v["sensitivity"].isInt()) return false;
      m.sensitivity = v["sensitivity"].asInt();
    }
    if (v.isMember("region_setting")) {
      const Json::Value& region = v["region_setting"];
      // The length must match exactly before the loop runs, because the cells are written by index
      // into m.region.
      if (!region.isArray() || region.size() != kMotionCells) return false;
      for (Json::ArrayIndex i = 0; i < region.size(); ++i) {
        if (!region[i].isInt()) return false;
        m.region[i] = region[i].asInt();
      }
    }
    return true;
  });
}

void IoGet(RecorderCore& core, const ApiRequest&, httplib::Response& res) {
  Json::Value info(Json::objectValue);
  {
    std::lock_guard<std::mutex> lock(core.mutex);
    for (const AlarmInput& in : core.state.inputs) {
      info[in.name]["alarm_type"] = in.alarmType;
    }
  }
  Json::Value data(Json::objectValue);
  data["channel_info"] = info;
  Reply(res, 200, Success(data));
}

// Works in two passes under one lock: first every name and type is checked and noted, then all are
// applied. If the second of two inputs has an unknown type, the first one keeps its old type as
// well.
void IoSet(RecorderCore& core, const ApiRequest& req, httplib::Response& res) {
  if (!RequireObjectBody(req, res)) return;
  const Json::Value* info = ChannelInfo(req.body);
  if (info == nullptr || info->empty()) {
    Reply(res, 200, Failure("invalid_param"));
    return;
  }
  std::lock_guard<std::mutex> lock(core.mutex);
  // Holds pointers into core.state.inputs, which stay usable because the lock is held from here
  // until the changes are applied.
  std::vector<std::pair<AlarmInput*, std::string>> changes;
  for (const std::string& name : info->getMemberNames()) {
    AlarmInput* input = nullptr;
    for (AlarmInput& in : core.state.inputs) {
      if (in.name == name) input = &in;
    }
    const std::optional<std::string> type = StringMember((*info)[name], "alarm_type");
    if (input == nullptr || !type ||
        (*type != "NormallyOpen" && *type != "NormallyClose" && *type != "Off")) {
      Reply(res, 200, Failure("invalid_param"));
      return;
    }
    changes.emplace_back(input, *type);
  }
  for (auto& [input, type] : changes) input->alarmType = type;
  Reply(res, 200, Success());
}

// Switches alarm outputs named "Local->N", with N counted from 1. All names are checked before the
// first output changes, so a request with one bad entry changes nothing.
void ManualAlarm(RecorderCore& core, const ApiRequest& req, httplib::Response& res) {
  if (!RequireObjectBody(req, res)) return;
  const Json::Value* data = ObjectMember(req.body, "data");
  if (data == nullptr || data->empty()) {
    Reply(res, 200, Failure("invalid_param"));
    return;
  }
  std::vector<std::pair<int, bool>> changes;
  for (const std::string& name : data->getMemberNames()) {
    const std::string prefix = "Local->";
    int output = 0;
    if (name.rfind(prefix, 0) == 0 && name.size() > prefix.size()) {
      // The whole rest of the name must be a number: "Local->2" gives output 2 with one character
      // used of one, while "Local->2x" uses one of two and falls back to 0. std::stoi throws when
      // there are no digits or the number is too large, which ends in 0 too.
      try {
        size_t used = 0;
        output = std::stoi(name.substr(prefix.size()), &used);
        if (used != name.size() - prefix.size()) output = 0;
      } catch (...) {
        output = 0;
      }
    }
    // Catches the 0 left by a name that didn't parse along with numbers above the model's output
    // count. The value must be a real boolean; 0 or 1 is refused.
    if (output < 1 || output > core.model.alarmOut || !(*data)[name].isBool()) {
      Reply(res, 200, Failure("invalid_param"));
      return;
    }
    changes.emplace_back(output, (*data)[name].asBool());
  }
  // Goes through the core instead of writing the state directly, and unlike IoSet holds no lock
  // around the call.
  for (auto [output, on] : changes) core.SetOutputState(output, on);
  Reply(res, 200, Success());
}

void RecordGet(RecorderCore& core, const ApiRequest&, httplib::Response& res) {
  Json::Value info(Json::objectValue);
  {
    std::lock_guard<std::mutex> lock(core.mutex);
    for (size_t i = 0; i < core.model.channels.size(); ++i) {
      // Model and state list the channels in the same order, so one index gives both the key and
      // its settings.
      const RecordSetting& r = core.state.channels[i].record;
      Json::Value v(Json::objectValue);
      v["record_switch"] = r.recordSwitch;
      v["stream_mode"] = r.streamMode;
      v["prerecord"] = r.prerecord;
      info[core.model.channels[i].key] = v;
    }
  }
  Json::Value data(Json::objectValue);
  data["channel_info"] = info;
  Reply(res, 200, Success(data));
}

// Follows the same pattern as MotionSet: absent members keep their value, and the first unfit one
// returns false.
void RecordSet(RecorderCore& core, const ApiRequest& req, httplib::Response& res) {
  const auto slot = [](ChannelState& c) -> RecordSetting& { return c.record; };
  SetPerChannel(core, req, res, slot, [](const Json::Value& v, RecordSetting& r) {
    if (v.isMember("record_switch")) {
      if (!v["record_switch"].isBool()) return false;
      r.recordSwitch = v["record_switch"].asBool();
    }
    if (v.isMember("stream_mode")) {
      // A value that isn't a string fails the test below just like an unknown mode. The type is
      // checked first because asString throws on an array or object.
      const std::string mode = v["stream_mode"].isString() ? v["stream_mode"].asString() : "";
      if (mode != "Mainstream" && mode != "DualStream") return false;
      r.streamMode = mode;
    }
    if (v.isMember("prerecord")) {
      if (!v["prerecord"].isBool()) return false;
      r.prerecord = v["prerecord"].asBool();
    }
    return true;
  });
}

}  // namespace

// The true marks a route that needs a session, so ApiDispatcher::Handle answers 401 before any of
// these handlers runs without a live one. The keys hold just the path, so the HTTP method makes no
// difference here.
void RegisterAlarmApi(ApiRoutes& routes) {
  routes["/API/AlarmConfig/Motion/Get"] = {true, MotionGet};
  routes["/API/AlarmConfig/Motion/Set"] = {true, MotionSet};
  routes["/API/AlarmConfig/IO/Get"] = {true, IoGet};
  routes["/API/AlarmConfig/IO/Set"] = {true, IoSet};
  routes["/API/PreviewChannel/ManualAlarm/Set"] = {true, ManualAlarm};
  routes["/API/RecordConfig/Get"] = {true, RecordGet};
  routes["/API/RecordConfig/Set"] = {true, RecordSet};
}

}  // namespace sim
