/*
 * Records what a recorder answers to a host and writes it as a JSON capture file. A relay on this
 * machine stands between the plug-in and the recorder, or the bundled simulator when no host is
 * given. The normal check runs through it, followed by extra connections and, with --active, a PTZ
 * move and a talk. All exchanges gather in one CaptureRecord, which is read only after the relay
 * has stopped. They are then sanitized, written out and judged for the exit code.
 */
#include "probe_capture.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>

#include "capture_relay.h"
#include "capture_writer.h"
#include "plugin_loader.h"
#include "probe_check.h"
#include "probe_connection.h"
#include "probe_control.h"
#include "probe_help.h"
#include "probe_options.h"
#include "probe_output.h"
#include "probe_platform.h"
#include "probe_session.h"
#include "probe_setup.h"
#include "simulator_process.h"
#include "version/version.h"

namespace {

// The default video time per stream: a capture needs the answers, not long video.
constexpr char kCaptureSeconds[] = "2";
// The bundled simulator holds event polls this long while capturing, so a second pass
// comes soon.
constexpr char kCaptureEventHoldMs[] = "1000";
// Not the account's password: a login with it shows how the recorder refuses one.
constexpr char kWrongPassword[] = "capture-refusal-check";

std::string UtcNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// One connection through the relay, closed again; the outcome or -1.
int ConnectOnce(const PluginLoader& plugin, ProbeOptions options, const ProbeTarget& target) {
  IPCamXConnInfo info = MakeProbeConnInfo(options, target);
  ProbeConnection connection(plugin);
  if (!connection.Start(info, nullptr)) return -1;
  // No callback within the time gives nothing, which ends as -1 just like a refused start. The
  // connection is closed in both cases before the value is handed back.
  const std::optional<ConnectOutcome> outcome = connection.Wait(options.timeoutMs);
  connection.Close();
  return outcome ? outcome->result : -1;
}

}  // namespace

// Takes out the two options that belong to capture and passes the others to the parser of check,
// so capture accepts what check accepts. The parser sees "check" as the command.
int RunCapture(const std::vector<std::string>& args) {
  std::string out;
  bool anonymize = false;
  bool seconds = false;
  std::vector<std::string> checkArgs{"check"};
  for (size_t i = 1; i < args.size(); ++i) {
    // An --out at the very end has no value to take, so it falls through to the parser of check.
    if (args[i] == "--out" && i + 1 < args.size()) {
      out = args[++i];
    } else if (args[i] == "--anonymize") {
      anonymize = true;
    } else {
      seconds = seconds || args[i] == "--seconds";
      checkArgs.push_back(args[i]);
    }
  }
  // The short default is added only when the user gave no --seconds, so a given value stands.
  if (!seconds) checkArgs.insert(checkArgs.end(), {"--seconds", kCaptureSeconds});
  std::string error;
  std::optional<ProbeOptions> parsed = ParseProbeOptions(checkArgs, error);
  if (!parsed || out.empty()) {
    std::fprintf(stderr, "ipcamx-probe: %s\n%s",
                 parsed ? "capture needs --out FILE.json" : error.c_str(),
                 CommandHelp("capture").c_str());
    return kExitUsage;
  }
  const ProbeOptions& options = *parsed;
  // The plug-in's standard output and log are the session's, as for check.
  ProbeSession session(options.debug);

  SimulatorProcess simulator;
  std::string host = options.host;
  uint16_t port = options.port;
  // The simulator is started here and not left to check, because the relay needs its port before
  // the check begins.
  if (host.empty()) {
    SimulatorProcess::Settings settings = EmbeddedSimulatorSettings(options);
    settings.extraArgs = {"--event-hold-ms", kCaptureEventHoldMs};
    if (!simulator.Start(settings, error)) {
      std::fprintf(stderr, "ipcamx-probe: %s\n", error.c_str());
      return kExitNoSimulator;
    }
    host = "127.0.0.1";
    port = simulator.HttpPort();
    std::fprintf(ProbeOut(), "simulator: %s\n", simulator.ReadyLine().c_str());
  }

  // Declared before the relay that writes into it, so it is destroyed after the relay.
  CaptureRecord record;
  CaptureRelay relay(host, port, record);
  if (!relay.Start(error)) {
    std::fprintf(stderr, "ipcamx-probe: %s\n", error.c_str());
    return kExitRefused;
  }
  std::fprintf(ProbeOut(), "capture: relaying 127.0.0.1:%u (RTSP %u) to %s:%u\n",
               static_cast<unsigned>(relay.HttpPort()), static_cast<unsigned>(relay.RtspPort()),
               host.c_str(), static_cast<unsigned>(port));
  std::fflush(ProbeOut());
  const std::string capturedAt = UtcNow();

  // The check makes every request a host makes; through the relay it is a real recorder's.
  ProbeOptions through = options;
  // From here on the plug-in talks to the relay; the relay alone knows the real host and port.
  through.host = "127.0.0.1";
  through.port = relay.HttpPort();
  RunCheck(through);

  // What check leaves out: a connection that saves the device data, and a wrong password.
  PluginLoader plugin;
  std::string pluginVersion;
  ProbeTarget target;
  target.pluginPath = options.plugin.empty() ? DefaultPluginPath() : options.plugin;
  target.host = through.host;
  target.port = through.port;
  // When the plug-in does not load, these two connections are left out and its version is written
  // as "unknown"; the file is still produced.
  if (plugin.Load(target.pluginPath, error)) {
    pluginVersion = plugin.Version();
    ProbeOptions save = through;
    save.mode = 6;
    std::fprintf(ProbeOut(), "capture: connect in mode 6: outcome %d\n",
                 ConnectOnce(plugin, save, target));
    ProbeOptions wrong = through;
    wrong.password = kWrongPassword;
    std::fprintf(ProbeOut(), "capture: a wrong password: outcome %d\n",
                 ConnectOnce(plugin, wrong, target));
  }
  if (options.active) {
    // What a host's operator does: a move and its stop, and a short talk.
    ProbeOptions move = through;
    move.action = "up";
    RunPtz(move);
    ProbeOptions talk = through;
    talk.seconds = 1;
    talk.tone = true;
    RunTalk(talk);
  }
  // The relay stops first, while its recorder still runs, and before the record is read below.
  relay.Stop();
  simulator.Stop();

  CaptureFacts facts;
  facts.probeVersion = aurelcast::kVersion;
  facts.pluginVersion = pluginVersion.empty() ? "unknown" : pluginVersion;
  facts.capturedAt = capturedAt;
  // The facts carry the recorder's own host and port, not the relay's, and the password so that
  // Sanitized knows what to look for.
  facts.host = host;
  facts.httpPort = port;
  facts.password = options.password;
  facts.anonymize = anonymize;
  const std::vector<CapturedExchange> exchanges = Sanitized(record.Exchanges(), facts);
  bool complete = false;
  const std::string text = CaptureJson(exchanges, facts, complete);
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file << text;
  // The flush brings out write errors that would otherwise stay in the buffer until the file
  // closes.
  if (!file.flush()) {
    std::fprintf(stderr, "ipcamx-probe: cannot write %s\n", out.c_str());
    return kExitRefused;
  }
  size_t failed = 0;
  // The condition covers both tests: an exchange adds 1 only when it has a failure text and was
  // not abandoned.
  for (const CapturedExchange& x : exchanges) failed += x.failed.empty() || x.abandoned ? 0 : 1;
  std::fprintf(ProbeOut(), "capture: %zu exchanges, %zu failed%s, written to %s%s\n",
               exchanges.size(), failed, anonymize ? ", anonymized" : "", out.c_str(),
               complete ? "" : " (incomplete: a failed exchange or no accepted login)");
  for (const CapturedExchange& x : exchanges) {
    if (!x.failed.empty() && !x.abandoned) {
      std::fprintf(ProbeOut(), "  failed: %s %s: %s\n", x.method.c_str(), x.target.c_str(),
                   x.failed.c_str());
    }
  }
  std::fflush(ProbeOut());
  return complete ? kExitConnected : kExitCaptureIncomplete;
}
