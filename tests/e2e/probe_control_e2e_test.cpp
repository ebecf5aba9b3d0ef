// The probe's ptz and talk commands: the staged plug-in drives the bundled
// simulator, and the probe shows what the recorder received.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;

ChildResult Probe(std::vector<std::string> args) {
  // RunChild spawns argv[0], so the probe's path has to come before its arguments.
  args.insert(args.begin(), AURELCAST_PROBE);
  return RunChild(args, {{"AURELCAST_COMMON_APPDATA", fs::temp_directory_path().string()}}, 120000);
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ProbeControlE2ETest, AMoveAndAPresetReachTheRecorderInOrder) {
  if (std::string(AURELCAST_SIMULATOR).empty()) GTEST_SKIP() << "recorder-sim is not built";
  const ChildResult move = Probe({"ptz", "--action", "left"});
  EXPECT_EQ(move.exitCode, 0) << move.out << move.err;
  EXPECT_TRUE(Has(move.out, "ptz: camera 0 offers PTZ\n")) << move.out;
  // One multi-line string is searched for, so Stop has to follow Start directly and the count has
  // to be 2. Two separate checks would also accept the reverse order.
  EXPECT_TRUE(Has(move.out,
                  "recorder received 2 PTZ command(s):\n"
                  "  CH1 Ptz_Cmd_Left Start speed 50\n"
                  "  CH1 Ptz_Cmd_Left Stop speed 50\n"))
      << move.out;

  // This is a new probe process, so nothing from the move above can appear in its output.
  const ChildResult preset = Probe({"ptz", "--action", "preset-go", "4"});
  EXPECT_EQ(preset.exitCode, 0) << preset.out << preset.err;
  EXPECT_TRUE(Has(preset.out, "  CH1 Ptz_Cmd_CallPreset  preset 4 speed 50\n")) << preset.out;
}

// Exit code 2 marks a command line the probe refuses. No recorder takes part, so this test needs
// no skip.
TEST(ProbeControlE2ETest, ArgumentErrorsOfPtzAndTalk) {
  const ChildResult noAction = Probe({"ptz"});
  EXPECT_EQ(noAction.exitCode, 2);
  EXPECT_TRUE(Has(noAction.err, "ipcamx-probe: ptz needs --action")) << noAction.err;
  const ChildResult unknown = Probe({"ptz", "--action", "spin"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_TRUE(Has(unknown.err, "unknown PTZ action 'spin'")) << unknown.err;
  // The action is valid and carries its number, so the refusal comes from the value 999 itself.
  const ChildResult badPreset = Probe({"ptz", "--action", "preset-go", "999"});
  EXPECT_EQ(badPreset.exitCode, 2);
  const ChildResult badSeconds = Probe({"talk", "--seconds", "0"});
  EXPECT_EQ(badSeconds.exitCode, 2);
}

// Named like the simulator's media suites: GStreamer runs inside the probe
// here, and the sanitizer runs leave its internals out.
TEST(SimProbeTalkE2ETest, TalkDeliversAudioToTheChannel) {
  if (std::string(AURELCAST_SIMULATOR).empty()) GTEST_SKIP() << "recorder-sim is not built";
  const ChildResult r = Probe({"talk", "--seconds", "1"});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "talk start: true\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "talk stop: true\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "recorder received on CH1: ")) << r.out;
  // The line before accepts any byte count; this one rules out zero. The 0 must follow "CH1: "
  // directly, so a count such as 3200 does not trip it.
  EXPECT_FALSE(Has(r.out, "recorder received on CH1: 0 audio bytes")) << r.out;
}

TEST(ProbeControlE2ETest, TalkOnAChannelWithoutTalkIsRefused) {
  if (std::string(AURELCAST_SIMULATOR).empty()) GTEST_SKIP() << "recorder-sim is not built";
  const ChildResult r = Probe({"talk", "--token", "CH2_0", "--seconds", "1"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "talk start: false\nreason: the plug-in did not open talk-back on CH2_0"))
      << r.out;
}

}  // namespace
