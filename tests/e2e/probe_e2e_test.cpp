#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "probe_run.h"
#include "recorder_fixture.h"
#include "simulator_process.h"

namespace {

namespace fs = std::filesystem;

using probe_run::ClosedPort;
using probe_run::Has;
using probe_run::Probe;

// A usage error names itself, then shows the command's help (or the list of
// commands when there is no command to help with).
TEST(ProbeE2ETest, ArgumentErrorsExitWithUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{}, "no command given"},
      {{"list"}, "unknown command 'list'"},
      {{"connect", "--port", "80"}, "--port needs --host"},
      {{"connect", "--host", "10.0.0.1"}, "--host needs --port"},
      {{"connect", "--host", "10.0.0.1", "--port", "http"}, "invalid value 'http' for --port"},
      {{"connect", "--host", "10.0.0.1", "--port", "70000"}, "invalid value '70000' for --port"},
      {{"connect", "--mode", "5"}, "--mode takes 6 or 7"},
      {{"connect", "--timeout-ms", "-1"}, "invalid value '-1' for --timeout-ms"},
      {{"connect", "--colour", "red"}, "unknown option --colour for connect"},
      {{"connect", "--token"}, "missing value for --token"},
      {{"video", "--channels", "2"}, "unknown option --channels for video"},
      {{"video", "--colour"}, "unknown option --colour for video"},
  };
  for (const Case& c : cases) {
    const ChildResult r = Probe(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.error;
    EXPECT_TRUE(Has(r.err, "ipcamx-probe: " + c.error + "\n")) << r.err;
    const std::string help = c.args.size() > 0 && c.args[0] != "list"
                                 ? "\nusage: ipcamx-probe " + c.args[0] + " [options]\n"
                                 : "\nusage: ipcamx-probe COMMAND [options]\n";
    EXPECT_TRUE(Has(r.err, help)) << c.error << "\n" << r.err;
    EXPECT_TRUE(r.out.empty()) << c.error;
  }
}

TEST(ProbeE2ETest, APluginThatCannotBeLoadedIsNamed) {
  // The process id in the name keeps test processes running side by side out of each other's
  // folder.
  const fs::path folder = fs::temp_directory_path() / ("probe-e2e-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const std::string notALibrary = (folder / "Aurelcast_1.so").string();
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // probe tries to load it.
  std::ofstream(notALibrary) << "not a library\n";
  const std::string missing = (folder / "missing" / "Aurelcast_1.so").string();

  // The two paths fail differently: the "missing" folder is never created, while the other file
  // exists but holds plain text. Both must give the same code and name the path.
  for (const std::string& plugin : {missing, notALibrary}) {
    const ChildResult r =
        Probe({"connect", "--host", "127.0.0.1", "--port", "1", "--plugin", plugin});
    EXPECT_EQ(r.exitCode, 3) << plugin;
    EXPECT_TRUE(Has(r.err, "ipcamx-probe: cannot load the plug-in " + plugin + ": ")) << r.err;
  }
  fs::remove_all(folder);
}

TEST(ProbeE2ETest, AMissingSimulatorIsNamed) {
  const ChildResult r = Probe({"connect", "--simulator", "/nonexistent/recorder-sim"});
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_TRUE(Has(r.err, "cannot start the recorder simulator /nonexistent/recorder-sim")) << r.err;
}

// A recorder that takes the requests and never answers: no outcome arrives
// within the probe's bound, and the disconnect still ends the connection.
TEST(ProbeE2ETest, NoOutcomeWithinTheBoundIsReportedAndDisconnected) {
  fixture::RecorderFixture recorder;
  fixture::Answer silent;
  silent.mode = fixture::Answer::Mode::kNoAnswer;
  recorder.SetDefaultAnswer(silent);
  const ChildResult r =
      Probe({"connect", "--host", "127.0.0.1", "--port", std::to_string(recorder.port()),
             "--timeout-ms", "300", "--http-timeout-ms", "20000", "--debug"});
  // The recorder has to stay up until the probe has exited, since a dropped connection could count
  // as an outcome.
  recorder.Stop();
  EXPECT_EQ(r.exitCode, 4) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "plug-in: " + fs::path(AURELCAST_PLUGIN).parent_path().string()))
      << r.out;  // the staged plug-in beside the tools folder
  EXPECT_TRUE(Has(r.out, "connect: index 0\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "outcome: no connection callback within 300 ms\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "disconnect: done\n")) << r.out;
  // --debug: the plug-in's own lines reach standard error.
  EXPECT_TRUE(Has(r.err, ">>NorVARUvuzEzu<< CKestrionCore::Init IP(127.0.0.1)")) << r.err;
}

TEST(ProbeE2ETest, AClosedPortEndsWithoutSuccess) {
  const ChildResult r = Probe({"connect", "--host", "127.0.0.1", "--port",
                               std::to_string(ClosedPort()), "--timeout-ms", "5000"});
  EXPECT_NE(r.exitCode, 0) << r.out << r.err;
  // RunChild reports -1 for a probe killed at its bound, which would pass the check above; this
  // one makes sure the probe ended by itself.
  EXPECT_FALSE(r.timedOut);
  EXPECT_TRUE(Has(r.out, "connect: index 0\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "outcome: 0 (connected)")) << r.out;
  EXPECT_TRUE(Has(r.out, "disconnect: done\n")) << r.out;
  EXPECT_FALSE(Has(r.err, ">>")) << "no plug-in lines without --debug";
}

// Every command that connects reports a refused connection with the same
// outcome and reason lines; one whose plug-in did not load never claims a
// disconnect.
TEST(ProbeE2ETest, EveryConnectingCommandReportsARefusalAlike) {
  const std::string port = std::to_string(ClosedPort());
  const std::vector<std::vector<std::string>> commands = {
      {"events"}, {"capabilities"}, {"config"}, {"video"}, {"ptz", "--action", "up"}, {"talk"}};
  for (const std::vector<std::string>& command : commands) {
    SCOPED_TRACE(command[0]);
    std::vector<std::string> args = command;
    args.insert(args.end(), {"--host", "127.0.0.1", "--port", port, "--timeout-ms", "5000"});
    const ChildResult r = Probe(args);
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, "\noutcome: 1 (not connected)\nreason: no answer on 127.0.0.1:" + port +
                               ": nothing accepts connections on that port\n"))
        << r.out;
    EXPECT_FALSE(Has(r.out, "outcome: connected")) << r.out;

    args.insert(args.end(), {"--plugin", "/nonexistent/Aurelcast_1.so"});
    const ChildResult unloaded = Probe(args);
    EXPECT_EQ(unloaded.exitCode, 3) << unloaded.err;
    EXPECT_TRUE(unloaded.out.empty()) << unloaded.out;
  }
}

using probe_run::BundledModels;

// Shared by the model and mode tests. It uses EXPECT, so one missing part does not hide the
// others.
void ExpectDeviceSummary(const ChildResult& r) {
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "outcome: 0 (connected)\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "device:\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "channel block:\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "channels: ")) << r.out;
  // The search covers the whole output, so a single channel without profiles is enough to fail.
  EXPECT_FALSE(Has(r.out, "profiles: none")) << r.out;
  EXPECT_TRUE(Has(r.out, "rtsp://")) << r.out;
  // The newline after the 1 keeps counts such as 10 from matching.
  EXPECT_TRUE(Has(r.out, "connection callback calls: 1\n")) << r.out;
}

TEST(ProbeE2ETest, ConnectsToEveryBundledSimulatorModel) {
  if (std::string(AURELCAST_SIMULATOR).empty()) GTEST_SKIP() << "recorder-sim is not built";
  const std::vector<std::string> models = BundledModels();
  // BundledModels ignores directory errors and then returns an empty list, with which the loop
  // would pass without testing anything.
  ASSERT_FALSE(models.empty());
  for (const std::string& model : models) {
    SCOPED_TRACE(model);
    ExpectDeviceSummary(Probe({"connect", "--model", model}));
  }
}

// The part of the probe's report that describes the recorder.
std::string DeviceReport(const std::string& out) {
  const size_t from = out.find("device type:");
  const size_t to = out.find("disconnect: done");
  // Without this check a missing start marker would make substr throw; an empty string lets the
  // caller's comparison report the problem instead.
  return from == std::string::npos || to == std::string::npos ? std::string()
                                                              : out.substr(from, to - from);
}

TEST(ProbeE2ETest, ModeSixSavesWhatModeSevenConnectsFrom) {
  if (std::string(AURELCAST_SIMULATOR).empty()) GTEST_SKIP() << "recorder-sim is not built";
  SimulatorProcess simulator;
  SimulatorProcess::Settings settings;
  settings.program = AURELCAST_SIMULATOR;
  settings.user = "admin";
  settings.password = "admin";
  std::string error;
  ASSERT_TRUE(simulator.Start(settings, error)) << error;

  // A common data folder that does not exist yet, as on a fresh machine.
  const fs::path root = fs::temp_directory_path() / ("probe-modes-" + std::to_string(getpid()));
  const fs::path appData = root / "common";
  fs::remove_all(root);
  const std::map<std::string, std::string> env = {{"AURELCAST_COMMON_APPDATA", appData.string()}};
  const std::vector<std::string> target = {"connect", "--host", "127.0.0.1", "--port",
                                           std::to_string(simulator.HttpPort())};
  std::vector<std::string> save = target;
  save.insert(save.end(), {"--mode", "6"});
  std::vector<std::string> load = target;
  load.insert(load.end(), {"--mode", "7"});

  const ChildResult saved = Probe(save, env);
  ExpectDeviceSummary(saved);
  const std::string file = "R_127.0.0.1_" + std::to_string(simulator.HttpPort()) + ".dat";
  EXPECT_TRUE(fs::exists(appData / "Norvantic" / "ConnectInfo" / file));
  const ChildResult loaded = Probe(load, env);
  ExpectDeviceSummary(loaded);
  EXPECT_EQ(DeviceReport(loaded.out), DeviceReport(saved.out));
  simulator.Stop();
  fs::remove_all(root);
}

}  // namespace
