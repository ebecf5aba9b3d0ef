// PTZ control: every command is recorded; moves shift a simple position by the speed,
// presets store and recall it, and the cruise switches on and off.

#include <algorithm>
#include <map>

#include "api_dispatcher.h"
#include "json_text.h"

namespace sim {
namespace {

constexpr size_t kPtzLogKept = 10000;

struct Move {
  int pan, tilt, zoom, focus, iris;
};

const std::map<std::string, Move>& Moves() {
  static const std::map<std::string, Move> moves = {
      {"Ptz_Cmd_Up", {0, 1, 0, 0, 0}},         {"Ptz_Cmd_Down", {0, -1, 0, 0, 0}},
      {"Ptz_Cmd_Left", {-1, 0, 0, 0, 0}},      {"Ptz_Cmd_Right", {1, 0, 0, 0, 0}},
      {"Ptz_Cmd_UpRight", {1, 1, 0, 0, 0}},    {"Ptz_Cmd_UpLeft", {-1, 1, 0, 0, 0}},
      {"Ptz_Cmd_DownRight", {1, -1, 0, 0, 0}}, {"Ptz_Cmd_DownLeft", {-1, -1, 0, 0, 0}},
      {"Ptz_Cmd_ZoomAdd", {0, 0, 1, 0, 0}},    {"Ptz_Cmd_ZoomMinus", {0, 0, -1, 0, 0}},
      {"Ptz_Cmd_FocusAdd", {0, 0, 0, 1, 0}},   {"Ptz_Cmd_FocusMinus", {0, 0, 0, -1, 0}},
      {"Ptz_Cmd_IrisAdd", {0, 0, 0, 0, 1}},    {"Ptz_Cmd_IrisMinus", {0, 0, 0, 0, -1}},
  };
  return moves;
}

void PtzControl(RecorderCore& core, const ApiRequest& req, httplib::Response& res) {
  PtzCommand logged;
  logged.body = req.http.body;
  const Json::Value* data = ObjectMember(req.body, "data");
  if (data != nullptr) {
    logged.channel = StringMember(*data, "channel").value_or("");
    logged.cmd = StringMember(*data, "cmd").value_or("");
    logged.state = StringMember(*data, "state").value_or("");
    logged.speed = IntMember(*data, "speed").value_or(0);
    logged.preset = IntMember(*data, "preset_point_no").value_or(0);
  }
  const int index = core.ChannelIndex(logged.channel);
  std::lock_guard<std::mutex> lock(core.mutex);
  core.state.ptzLog.push_back(logged);
  if (core.state.ptzLog.size() > kPtzLogKept) core.state.ptzLog.erase(core.state.ptzLog.begin());
  if (index < 0 || logged.cmd.empty()) {
    Reply(res, 200, Failure("invalid_param"));
    return;
  }
  const std::vector<std::string>& ability = core.model.channels[static_cast<size_t>(index)].ability;
  const bool hasPtz = std::any_of(ability.begin(), ability.end(),
                                  [](const std::string& a) { return a == "ptz" || a == "PTZ"; });
  if (!hasPtz) {
    Reply(res, 200, Failure("not_support"));
    return;
  }
  PtzState& ptz = core.state.channels[static_cast<size_t>(index)].ptz;
  auto move = Moves().find(logged.cmd);
  if (move != Moves().end()) {
    if (logged.state == "Start") {
      const int step = std::max(1, logged.speed);
      ptz.position.pan += move->second.pan * step;
      ptz.position.tilt += move->second.tilt * step;
      ptz.position.zoom += move->second.zoom * step;
      ptz.position.focus += move->second.focus * step;
      ptz.position.iris += move->second.iris * step;
      ptz.moving = logged.cmd;
    } else if (logged.state == "Stop") {
      ptz.moving.clear();
    } else {
      Reply(res, 200, Failure("invalid_param"));
      return;
    }
  } else if (logged.cmd == "Ptz_Cmd_Cruise") {
    ptz.cruise = logged.state == "Start";
  } else if (logged.cmd == "Ptz_Cmd_AddPreset" && logged.preset > 0) {
    ptz.presets[logged.preset] = ptz.position;
  } else if (logged.cmd == "Ptz_Cmd_CallPreset" && ptz.presets.count(logged.preset) != 0) {
    ptz.position = ptz.presets[logged.preset];
  } else {
    Reply(res, 200, Failure("invalid_param"));
    return;
  }
  Reply(res, 200, Success());
}

}  // namespace

void RegisterPtzApi(ApiRoutes& routes) {
  routes["/API/PreviewChannel/PTZ/Control"] = {true, PtzControl};
}

}  // namespace sim
