#include "probe_control.h"

#include <json/json.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "failure_reason.h"
#include "host_callbacks.h"
#include "ipcamx/ipcamx.h"
#include "plugin_loader.h"
#include "probe_connection.h"
#include "probe_output.h"
#include "probe_platform.h"
#include "probe_session.h"
#include "probe_setup.h"
#include "sim_control.h"
#include "simulator_process.h"

namespace {

constexpr int32_t kPtzKind = 3;
constexpr auto kMoveHold = std::chrono::milliseconds(300);
constexpr auto kReceiveWait = std::chrono::seconds(5);

// A start and the stop that ends it.
struct Move {
  int8_t start;
  int8_t stop;
};

const std::map<std::string, Move>& Moves() {
  static const std::map<std::string, Move> moves = {
      {"up", {0, 2}},           {"down", {1, 2}},        {"left", {3, 5}},
      {"right", {4, 5}},        {"zoom-in", {6, 8}},     {"zoom-out", {7, 8}},
      {"focus-near", {9, 11}},  {"focus-far", {10, 11}}, {"iris-open", {12, 14}},
      {"iris-close", {13, 14}}, {"up-right", {15, 19}},  {"up-left", {16, 19}},
      {"down-right", {17, 19}}, {"down-left", {18, 19}},
  };
  return moves;
}

// Drops the stream part, as the simulator's state is looked up by channel: "CH3_1" gives "CH3". A
// token with no underscore, or only a leading one, is returned whole.
std::string ChannelKey(const std::string& token) {
  const size_t cut = token.rfind('_');
  return cut == std::string::npos || cut == 0 ? token : token.substr(0, cut);
}

Json::Value ParseJson(const std::string& text) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // Errors are dropped on purpose of the callers' checks: an empty reply leaves root null, which
  // they read as no commands or zero bytes.
  reader->parse(text.data(), text.data() + text.size(), &root, &errors);
  return root;
}

// One connected session of the probe; disconnects and stops the simulator
// when it goes.
void PrintReason(const FailureReason& reason) {
  std::fputs(FormatReason(reason).c_str(), ProbeOut());
}

class Session {
 public:
  explicit Session(const ProbeOptions& options) : options_(options) {}
  ~Session() {
    if (connection_.Started()) {
      connection_.Close();
      std::fprintf(ProbeOut(), "disconnect: done\n");
      std::fflush(ProbeOut());
    }
    simulator_.Stop();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // kExitConnected once connected; otherwise the exit code, reason printed.
  int Open() {
    const int ready = PrepareProbe(options_, false, plugin_, simulator_, target_);
    if (ready != kExitConnected) return ready;
    std::fprintf(ProbeOut(), "recorder: %s:%u user %s token %s\n", target_.host.c_str(),
                 static_cast<unsigned>(target_.port), options_.user.c_str(),
                 options_.token.c_str());
    IPCamXConnInfo info = MakeProbeConnInfo(options_, target_);
    if (!connection_.Connect(info, nullptr)) return kExitRefused;
    return connection_.Await(options_.timeoutMs, ProbeNeeds::kObject);
  }

  IIPCamXObject* Object() const { return connection_.Object(); }
  const ProbeTarget& Target() const { return target_; }

 private:
  // Held by reference, so the options must outlive the session.
  const ProbeOptions& options_;
  PluginLoader plugin_;
  SimulatorProcess simulator_;
  ProbeTarget target_;
  // Must stay below plugin_: it keeps a reference to it, and members are destroyed in reverse
  // order, so the connection goes while the plug-in is still loaded.
  ProbeConnection connection_{plugin_};
};

bool SendAction(IIPCamXPTZ* ptz, int8_t code, uint8_t param) {
  const PTZAction action{0, code, param};
  const bool ok = ptz->PTZCommand(0, &action, kPtzKind, 0);
  std::fprintf(ProbeOut(), "PTZCommand action %d param %u: %s\n", static_cast<int>(code),
               static_cast<unsigned>(param), ok ? "true" : "false");
  return ok;
}

}  // namespace

// Gives the start code for a move. Presets and cruise are single commands with no stop, which is
// why they are not in Moves().
std::optional<int8_t> PtzActionCode(const std::string& name) {
  if (auto move = Moves().find(name); move != Moves().end()) return move->second.start;
  if (name == "preset-go") return int8_t{32};
  if (name == "preset-set") return int8_t{33};
  if (name == "cruise") return int8_t{28};
  return std::nullopt;
}

int RunPtz(const ProbeOptions& options) {
  const std::optional<int8_t> code = PtzActionCode(options.action);
  if (!code) {
    std::fprintf(stderr, "ipcamx-probe: unknown PTZ action '%s'\n", options.action.c_str());
    return kExitUsage;
  }
  Session session(options);
  const int opened = session.Open();
  if (opened != kExitConnected) return opened;
  IIPCamXPTZ* ptz = session.Object()->m_pPTZ;

  PTZInfo info{};
  ptz->GetPTZInfo(&info, 0, 0);
  std::fprintf(ProbeOut(), "ptz: camera %u %s\n", static_cast<unsigned>(info.camera_index),
               info.has_ptz != 0 ? "offers PTZ" : "offers no PTZ");
  size_t sent = 1;
  const uint64_t mark = PluginLog().Mark();
  bool ok = SendAction(ptz, *code, static_cast<uint8_t>(options.param));
  if (auto move = Moves().find(options.action); move != Moves().end()) {
    std::this_thread::sleep_for(kMoveHold);
    ok = SendAction(ptz, move->second.stop, 0) && ok;
    ++sent;
  }
  if (!ok) {
    PrintReason(ExplainRefusal(std::string("the plug-in refused the PTZ command") +
                                   (info.has_ptz != 0 ? "" : ": the camera offers no PTZ"),
                               PluginLog().LinesSince(mark)));
  }
  std::fflush(ProbeOut());

  if (!session.Target().embedded) {
    // A real recorder's answers show in the plug-in's log lines (--debug).
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::fprintf(ProbeOut(), "sent %zu request(s); with --debug the plug-in logs each answer\n",
                 sent);
    return ok ? kExitConnected : kExitRefused;
  }
  Json::Value commands;
  const auto deadline = std::chrono::steady_clock::now() + kReceiveWait;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    commands = ParseJson(GetSimControl(session.Target().port, "/sim/ptz"))["commands"];
  } while ((!commands.isArray() || commands.size() < sent) &&
           std::chrono::steady_clock::now() < deadline);
  const Json::Value none(Json::arrayValue);
  const Json::Value& list = commands.isArray() ? commands : none;
  std::fprintf(ProbeOut(), "recorder received %u PTZ command(s):\n", list.size());
  for (const Json::Value& c : list) {
    std::fprintf(ProbeOut(), "  %s %s %s", c["channel"].asString().c_str(),
                 c["cmd"].asString().c_str(), c["state"].asString().c_str());
    if (c["preset"].asInt() != 0) std::fprintf(ProbeOut(), " preset %d", c["preset"].asInt());
    std::fprintf(ProbeOut(), " speed %d\n", c["speed"].asInt());
  }
  if (ok && list.size() < sent) {
    PrintReason(ExplainRefusal("the recorder received " + std::to_string(list.size()) + " of the " +
                                   std::to_string(sent) + " PTZ commands sent",
                               PluginLog().LinesSince(mark)));
  }
  std::fflush(ProbeOut());
  return ok && list.size() >= sent ? kExitConnected : kExitRefused;
}

int RunTalk(const ProbeOptions& options) {
  // The simulator's machines have no microphone to speak of.
  if (options.tone || options.host.empty()) SetProcessEnv("AURELCAST_SDK_TALK_SOURCE", "tone");
  Session session(options);
  const int opened = session.Open();
  if (opened != kExitConnected) return opened;
  IIPCamXAudio* audio = session.Object()->m_pAudio;
  const uint64_t mark = PluginLog().Mark();
  const bool started = audio->EnableTalk(1, 0, 0);
  std::fprintf(ProbeOut(), "talk start: %s\n", started ? "true" : "false");
  if (!started) {
    PrintReason(ExplainRefusal("the plug-in did not open talk-back on " + options.token +
                                   " (the recorder offers none there, or its session failed)",
                               PluginLog().LinesSince(mark)));
  }
  std::fflush(ProbeOut());
  if (!started) return kExitRefused;
  std::this_thread::sleep_for(std::chrono::seconds(options.seconds));
  std::fprintf(ProbeOut(), "talk stop: %s\n", audio->EnableTalk(0, 0, 0) ? "true" : "false");

  if (!session.Target().embedded) {
    std::fprintf(ProbeOut(), "talked %u s; with --debug the plug-in and the SDK log the session\n",
                 static_cast<unsigned>(options.seconds));
    return kExitConnected;
  }
  const std::string key = ChannelKey(options.token);
  const Json::Value state = ParseJson(GetSimControl(session.Target().port, "/sim/state"));
  const Json::Value& talk = state["channels"][key]["talk"];
  const Json::UInt64 bytes = talk["bytes"].asUInt64();
  std::fprintf(ProbeOut(), "recorder received on %s: %llu audio bytes in %llu packets\n",
               key.c_str(), static_cast<unsigned long long>(bytes),
               static_cast<unsigned long long>(talk["packets"].asUInt64()));
  std::fflush(ProbeOut());
  return bytes > 0 ? kExitConnected : kExitRefused;
}
