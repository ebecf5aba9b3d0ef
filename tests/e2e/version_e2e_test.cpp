/*
 * Runs the staged programs as child processes and compares their version output with the constants
 * compiled into this test, so a binary left from another build fails. The plug-in's load line is
 * checked through a log file named to the probe by an environment variable.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "child_process.h"
#include "probe_run.h"
#include "version/version.h"

namespace {

namespace fs = std::filesystem;

using probe_run::Has;
using probe_run::Probe;

// A file that cannot be opened reads as empty text, so a missing log fails the caller's search.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The probe names its own build and the build of the plug-in it loads, and
// the plug-in's first log line names that build: all three agree with this
// test's own build of the version.
TEST(VersionE2ETest, ProbeAndPluginNameTheBuildAndThePluginLogsItAtLoad) {
  const fs::path log = fs::temp_directory_path() / ("version-e2e-" + std::to_string(getpid()));
  // A leftover file under a reused process id could add a second load line.
  fs::remove(log);
  const ChildResult r = Probe({"--version"}, {{"AURELCAST_DEBUG_LOG", log.string()}});
  const std::string line = aurelcast::kVersionLine;
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "ipcamx-probe " + std::string(aurelcast::kVersion) + " (" +
                       aurelcast::kBuildKind + ")\nplug-in " + AURELCAST_PLUGIN + ": " + line +
                       "\n");
  const std::string logged = ReadAll(log);
  const std::string loaded = ">>KestrionIPCam<< " + line + " loaded\n";
  EXPECT_TRUE(Has(logged, loaded)) << logged;
  // First and last match coincide only for a single line; both are npos when there is none, which
  // the check above catches.
  EXPECT_EQ(logged.find(loaded), logged.rfind(loaded)) << "one line per load: " << logged;
  fs::remove(log);

  const ChildResult missing = Probe({"--version", "--plugin", "/nonexistent/Aurelcast_1.so"});
  EXPECT_EQ(missing.exitCode, 3);
  EXPECT_TRUE(Has(missing.out, "plug-in: cannot load the plug-in /nonexistent/Aurelcast_1.so"))
      << missing.out;
}

TEST(VersionE2ETest, SimulatorNamesTheBuild) {
  if (std::string(AURELCAST_SIMULATOR).empty()) GTEST_SKIP() << "no simulator in this build";
  // Not through Probe, which would put the probe's path first.
  const ChildResult r = RunChild({AURELCAST_SIMULATOR, "--version"}, {}, probe_run::kProbeBoundMs);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "recorder-sim " + std::string(aurelcast::kVersion) + " (" +
                       aurelcast::kBuildKind + ")\n");
}

}  // namespace
