// ipcamx-probe: a command-line host. It loads the plug-in by path as a
// video-management host does, connects to a recorder (or to the bundled
// simulator), and prints what the plug-in delivers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "device_report.h"
#include "host_callbacks.h"
#include "ipcamx/ipcamx.h"
#include "plugin_loader.h"
#include "probe_capture.h"
#include "probe_check.h"
#include "probe_config.h"
#include "probe_connection.h"
#include "probe_control.h"
#include "probe_events.h"
#include "probe_help.h"
#include "probe_options.h"
#include "probe_output.h"
#include "probe_platform.h"
#include "probe_queries.h"
#include "probe_session.h"
#include "probe_setup.h"
#include "probe_version.h"
#include "probe_video.h"
#include "simulator_process.h"

namespace {

// Connection command 384: the recorder's channel table pointer.
constexpr int32_t kCmdChannelTable = 384;
// Video command 317: the connection's profile list, as the count and the
// plug-in's own array (valid while the connection lives).
constexpr int32_t kCmdProfileList = 317;
// The plug-in fills this through an untyped pointer, so the order and types of the members are
// part of the contract with command 317.
struct ProfileListRequest {
  uint32_t count;
  StreamProfile* profiles;
};

// Codes without a case read as "refused"; RunConnect prints the number beside the text, so the
// exact code is not lost.
const char* OutcomeMeaning(int32_t result) {
  switch (result) {
    case 0:
      return "connected";
    case 1:
      return "failed";
    case 3:
      return "password refused";
    case 10:
      return "password change required";
    default:
      return "refused";
  }
}

void ReportDevice(IIPCamXObject* object, const ConnectOutcome& outcome) {
  if (outcome.hasCapability) {
    std::fprintf(ProbeOut(), "capability record from the callback: num_camera %u\n",
                 static_cast<unsigned>(outcome.capability.num_camera));
  }
  IIPCamXConnection* connection = object != nullptr ? object->m_pConnection : nullptr;
  if (connection == nullptr) {
    std::fprintf(ProbeOut(), "no connection interface\n");
    return;
  }

  const std::optional<std::string> model = ReadModelName(connection);
  std::fprintf(ProbeOut(), "device type: %s\n", model ? model->c_str() : "(none)");
  const uint32_t sourceCount = ReadVideoSourceCount(connection);
  std::fprintf(ProbeOut(), "video sources: %u\n", static_cast<unsigned>(sourceCount));

  DeviceCapability capability{};
  connection->GetIPCamInfo(&capability, 0);
  std::fputs(DescribeCapability(capability).c_str(), ProbeOut());

  DeviceChannelBlock block{};
  connection->GetChannelBlock(&block, 0);
  std::fputs(DescribeChannelBlock(block).c_str(), ProbeOut());

  NVRChannelTable* table = nullptr;
  connection->Extend(kCmdChannelTable, &table, 0);
  if (table != nullptr) {
    std::fputs(DescribeChannelTable(*table).c_str(), ProbeOut());
  } else {
    std::fprintf(ProbeOut(), "channels: no channel table\n");
  }

  IIPCamXVideo* video = object->m_pVideo;
  ProfileListRequest list{};
  if (video != nullptr && video->Extend(kCmdProfileList, &list, 0) && list.profiles != nullptr) {
    std::fputs(DescribeProfiles(std::span<const StreamProfile>(list.profiles, list.count)).c_str(),
               ProbeOut());
  } else {
    std::fprintf(ProbeOut(), "profiles: none\n");
  }
}

void ReportCallbacks(const ProbeConnCallback& conn, const ProbeCallbackCtrl& ctrl) {
  std::fprintf(ProbeOut(), "connection callback calls: %d\n", conn.Calls());
  const auto counts = ctrl.Counts();
  std::fprintf(ProbeOut(), "callback-control calls:");
  bool any = false;
  for (int i = 0; i < ProbeCallbackCtrl::kPositions; ++i) {
    if (counts[static_cast<size_t>(i)] == 0) continue;
    std::fprintf(ProbeOut(), " %s %llu;", ControlPositionName(i),
                 static_cast<unsigned long long>(counts[static_cast<size_t>(i)]));
    any = true;
  }
  std::fprintf(ProbeOut(), "%s\n", any ? "" : " none");
  for (const ControlCall& call : ctrl.Calls()) {
    if (call.position == 8) {
      std::fprintf(ProbeOut(), "  status type 0x%04x camera %d\n",
                   static_cast<unsigned>(call.statusType), static_cast<int>(call.camera));
    }
  }
}

int RunConnect(const ProbeOptions& options) {
  PluginLoader plugin;
  SimulatorProcess simulator;
  ProbeTarget target;
  const int ready = PrepareProbe(options, true, plugin, simulator, target);
  if (ready != kExitConnected) return ready;
  std::fprintf(ProbeOut(), "recorder: %s:%u user %s token %s mode %u\n", target.host.c_str(),
               static_cast<unsigned>(target.port), options.user.c_str(), options.token.c_str(),
               static_cast<unsigned>(options.mode));
  std::fflush(ProbeOut());

  IPCamXConnInfo info = MakeProbeConnInfo(options, target);

  ProbeCallbackCtrl callbackCtrl;
  ProbeConnection connection(plugin);
  const bool started = connection.Start(info, &callbackCtrl);
  std::fprintf(ProbeOut(), "connect: index %d\n", static_cast<int>(connection.Index()));
  if (!started) return connection.Refused();

  int exitCode = kExitRefused;
  const std::optional<ConnectOutcome> outcome = connection.Wait(options.timeoutMs);
  if (!outcome) {
    std::fprintf(ProbeOut(), "outcome: no connection callback within %u ms\n",
                 static_cast<unsigned>(options.timeoutMs));
    exitCode = kExitTimedOut;
    connection.PrintReason();
  } else {
    std::fprintf(ProbeOut(), "outcome: %d (%s)\n", static_cast<int>(outcome->result),
                 OutcomeMeaning(outcome->result));
    if (outcome->result == 0) {
      ReportDevice(connection.Object(), *outcome);
      exitCode = kExitConnected;
    } else {
      connection.PrintReason();
    }
  }
  std::fflush(ProbeOut());

  connection.Close();
  std::fprintf(ProbeOut(), "disconnect: done\n");
  ReportCallbacks(connection.Callback(), callbackCtrl);
  std::fflush(ProbeOut());
  simulator.Stop();
  return exitCode;
}

int Run(const ProbeOptions& options) {
  if (options.command == "events") return RunEvents(options);
  if (options.command == "profiles") return RunProfiles(options);
  if (options.command == "capabilities") return RunCapabilities(options);
  if (options.command == "config") return RunConfig(options);
  if (options.command == "video") return RunVideo(options);
  if (options.command == "ptz") return RunPtz(options);
  if (options.command == "talk") return RunTalk(options);
  if (options.command == "check") return RunCheck(options);
  return RunConnect(options);
}

bool AsksForHelp(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (IsVersionRequest(args)) return RunVersion(args);
  if (!args.empty() && AsksForHelp(args)) {
    // "ipcamx-probe --help", "ipcamx-probe COMMAND --help".
    const std::string help = CommandHelp(args[0]);
    std::fputs(help.empty() ? ProbeOverview().c_str() : help.c_str(), stdout);
    return 0;
  }
  if (args.size() == 2 && args[0] == "help" && IsCommand(args[1])) {
    std::fputs(CommandHelp(args[1]).c_str(), stdout);
    return 0;
  }
  if (args.size() == 1 && args[0] == "help") {
    std::fputs(ProbeOverview().c_str(), stdout);
    return 0;
  }
  // capture parses its own options around those of check.
  if (!args.empty() && args[0] == "capture") return RunCapture(args);
  std::string error;
  const std::optional<ProbeOptions> options = ParseProbeOptions(args, error);
  if (!options) {
    const std::string help = args.empty() ? std::string() : CommandHelp(args[0]);
    std::fprintf(stderr, "ipcamx-probe: %s\n%s", error.c_str(),
                 help.empty() ? ProbeOverview().c_str() : help.c_str());
    return kExitUsage;
  }
  // Before the plug-in is loaded: its standard output and log are the
  // session's from the start.
  ProbeSession session(options->debug);
  const int exitCode = Run(*options);
  session.Finish();
  return exitCode;
}
