// ipcamx-probe video through the staged plug-in and RTSP client library,
// against the recorder simulator it starts: real H.264 and H.265 streams,
// key frames at the simulator's GOP, a snapshot that shows the simulator's
// red block, extension payloads, and frames again after a stream break.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "../support/png_image.h"
#include "child_process.h"
#include "recorder_sim/recorder_sim.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kProbeBoundMs = 60000;
constexpr unsigned kGop = 10;  // of the test model's streams

// Puts the fixed part of the command line in front of the caller's options. The child's
// application data directory is set to the temporary directory, so a run does not depend on the
// machine's own.
ChildResult ProbeVideo(std::vector<std::string> args) {
  args.insert(args.begin(), {AURELCAST_PROBE, "video", "--simulator", AURELCAST_SIMULATOR,
                             "--model", VIDEO_E2E_MODEL});
  return RunChild(args, {{"AURELCAST_COMMON_APPDATA", fs::temp_directory_path().string()}},
                  kProbeBoundMs);
}

// Seconds() fills this by position, so the order of the fields must stay that of the capture
// groups in its pattern.
struct Second {
  std::string codec;
  unsigned frames = 0, keys = 0, pictures = 0, extensions = 0, payloads = 0;
};

// The probe's once-a-second lines, in order.
std::vector<Second> Seconds(const std::string& out) {
  // Size, frame rate, bit rate and status must be there but are not captured. "[  1 s] H.265
  // 320x240 frames 10 key 1 fps 10.0 kbit/s 200 pictures 9 extension 0 payloads 0 status 200"
  // gives H.265, 10, 1, 9, 0, 0.
  static const std::regex line(
      R"(\[ *\d+ s\] (\S+) \d+x\d+ frames (\d+) key (\d+) fps [\d.]+ kbit/s \d+ pictures (\d+) )"
      R"(extension (\d+) payloads (\d+) status \d+)");
  std::vector<Second> seconds;
  // Text between matches is skipped without notice, so a changed line format shows up as too few
  // entries; the callers check the count before they use them.
  for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it) {
    const std::smatch& m = *it;
    seconds.push_back(
        {m[1], static_cast<unsigned>(std::stoul(m[2])), static_cast<unsigned>(std::stoul(m[3])),
         static_cast<unsigned>(std::stoul(m[4])), static_cast<unsigned>(std::stoul(m[5])),
         static_cast<unsigned>(std::stoul(m[6]))});
  }
  return seconds;
}

struct StreamCase {
  const char* name;
  std::vector<std::string> args;
  const char* codec;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.name;
}

class SimProbeVideo : public ::testing::TestWithParam<StreamCase> {};

TEST_P(SimProbeVideo, FramesAtTheGopAndASnapshotOfThePattern) {
  const StreamCase& c = GetParam();
  // The process id and the case name keep test runs that share the temporary directory from
  // overwriting each other's snapshot.
  const fs::path snapshot =
      fs::temp_directory_path() / ("probe-video-" + std::to_string(getpid()) + c.name + ".png");
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--seconds", "3", "--snapshot", snapshot.string()});
  const ChildResult r = ProbeVideo(args);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // The plug-in's own standard-output lines stay off the probe's, counted.
  EXPECT_EQ(r.out.find("Start RTSP okay."), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("[BMP]"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("ipcamx-probe: the plug-in wrote "), std::string::npos) << r.err;

  const std::vector<Second> seconds = Seconds(r.out);
  ASSERT_EQ(seconds.size(), 3u) << r.out;
  unsigned frames = 0, keys = 0;
  for (const Second& s : seconds) {
    EXPECT_EQ(s.codec, c.codec);
    frames += s.frames;
    keys += s.keys;
  }
  // More than two GOPs are needed for the key count to mean something. With 21 frames, (21 + 9) /
  // 10 rounds up to 3, and the tolerance of 1 still demands 2 key frames, one more than the start
  // of the stream brings.
  ASSERT_GT(frames, 2 * kGop) << r.out;
  // The stream starts at a key frame, so a whole run holds one per GOP begun.
  EXPECT_NEAR(keys, (frames + kGop - 1) / kGop, 1) << frames << " frames";

  RgbImage image;
  ASSERT_TRUE(ReadPng(snapshot.string(), image)) << snapshot;
  // The size is asserted, not just expected: At() checks no bounds, and the coordinates below are
  // worked out for 320x240.
  ASSERT_EQ(image.width, 320u);
  ASSERT_EQ(image.height, 240u);
  // The middle of the block lies farthest from its edges, where lossy coding blends the red with
  // the background.
  const unsigned bx = (sim::MarkBlock::Left(320) + sim::MarkBlock::Right(320)) / 2;
  const unsigned by = (sim::MarkBlock::Top(240) + sim::MarkBlock::Bottom(240)) / 2;
  const uint8_t* red = image.At(bx, by);
  EXPECT_GT(red[0], 200);
  EXPECT_LT(red[1], 60);
  EXPECT_LT(red[2], 60);
  // Same column, four rows above the bottom edge. A picture that is red all over would pass the
  // checks above but fails here.
  const uint8_t* below = image.At(bx, 236);
  EXPECT_LT(below[0], 100) << "the background under the block";
  fs::remove(snapshot);
}

// The name also ends up in the test's name, where GoogleTest accepts letters, digits and
// underscores, and in the snapshot's file name.
const StreamCase kStreams[] = {
    {"H265Main", {"--token", "CH1_0"}, "H.265"},
    {"H264Sub", {"--token", "CH2_0", "--sub"}, "H.264"},
};
INSTANTIATE_TEST_SUITE_P(SimStreams, SimProbeVideo, ::testing::ValuesIn(kStreams),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(SimProbeVideoBreak, PayloadsThenFramesAgainAfterTheBreak) {
  const ChildResult r = ProbeVideo({"--token", "CH1_1", "--seconds", "4", "--rtp-extension",
                                    "0a0b0c0d", "--break-at", "1", "--debug"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  // --debug: the plug-in's standard-output lines beside its log, marked.
  EXPECT_NE(r.err.find("\nplug-in stdout: Start RTSP okay."), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("Start RTSP okay."), std::string::npos) << r.out;
  // This position splits the output. The stream error is searched for from here on, so one
  // reported before the break does not count.
  const size_t dropped = r.out.find("simulator: RTSP connections dropped (200)");
  ASSERT_NE(dropped, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("stream error    0xc000", dropped), std::string::npos) << r.out;

  const std::vector<Second> before = Seconds(r.out.substr(0, dropped));
  const std::vector<Second> after = Seconds(r.out.substr(dropped));
  // Four seconds with the break at second 1 make one line before it and three after.
  ASSERT_EQ(before.size(), 1u) << r.out;
  ASSERT_EQ(after.size(), 3u) << r.out;
  EXPECT_GT(before[0].payloads, 0u) << r.out;
  EXPECT_EQ(before[0].payloads, before[0].extensions);
  // The last second is judged, which leaves the earlier ones for the error and the reconnection.
  EXPECT_GT(after.back().frames, 10u) << "frames again after the break\n" << r.out;
  EXPECT_GT(after.back().payloads, 0u) << r.out;
}

TEST(ProbeVideoArguments, RefusedWithUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--rtp-extension", "abc"}, "--rtp-extension takes pairs of hex digits"},
      {{"--rtp-extension", "zz"}, "--rtp-extension takes pairs of hex digits"},
      {{"--break-at", "x"}, "invalid value 'x' for --break-at"},
      {{"--host", "10.0.0.1", "--port", "80", "--break-at", "1"},
       "--rtp-extension and --break-at apply to the bundled simulator only"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {AURELCAST_PROBE, "video"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Run without ProbeVideo(), whose --simulator option would get in the way of the case that
    // names a host.
    const ChildResult r = RunChild(args, {}, kProbeBoundMs);
    EXPECT_EQ(r.exitCode, 2) << c.error;
    EXPECT_NE(r.err.find("ipcamx-probe: " + c.error), std::string::npos) << r.err;
  }
}

}  // namespace
