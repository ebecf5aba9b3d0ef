// ipcamx-probe config: read, set and read back against every bundled
// simulator model.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;

// Limits each run of the probe, not the whole test, so the loop over the models may take longer in
// total.
constexpr uint32_t kProbeBoundMs = 60000;

// The program path is put in front of the arguments, which is why they are taken by value. The
// application data directory is pointed at the temporary directory for the child.
ChildResult Probe(std::vector<std::string> args) {
  args.insert(args.begin(), AURELCAST_PROBE);
  return RunChild(args, {{"AURELCAST_COMMON_APPDATA", fs::temp_directory_path().string()}},
                  kProbeBoundMs);
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A directory that cannot be opened gives an empty list instead of an exception; the caller
// asserts that the list is not empty, so the loop cannot pass by doing nothing.
std::vector<std::string> BundledModels() {
  std::vector<std::string> models;
  std::error_code ignored;
  for (const auto& item : fs::directory_iterator(AURELCAST_MODELS_DIR, ignored)) {
    if (item.path().extension() == ".json") models.push_back(item.path().stem().string());
  }
  return models;
}

TEST(ProbeConfigE2ETest, ReadSetAndReadBackOnEveryModel) {
  const std::vector<std::string> models = BundledModels();
  ASSERT_FALSE(models.empty());
  for (const std::string& model : models) {
    SCOPED_TRACE(model);
    // One run reads, makes all six changes and reads again, so the checks below work on a single
    // output.
    const ChildResult r = Probe({"config", "--model", model, "--set-fps", "10", "--set-color",
                                 "100,-8,5,20,9", "--set-motion", "2,6,1,4", "--set-record", "off",
                                 "--set-output", "0=1", "--set-name", "Gate \"A\""});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    // The marker divides the output: the first read and the result of each change come before it,
    // the second read after it. Searching the halves apart keeps an old value from passing as a
    // new one.
    const size_t split = r.out.find("read back:\n");
    ASSERT_NE(split, std::string::npos) << r.out;
    const std::string before = r.out.substr(0, split);
    const std::string after = r.out.substr(split);

    EXPECT_TRUE(Has(before, "streams: camera 0 count ")) << before;
    EXPECT_TRUE(Has(before, "  stream 0: H.26")) << before;
    EXPECT_TRUE(Has(before, "colour: brightness 128")) << before;
    EXPECT_TRUE(Has(before, "motion: on flags 0x8001")) << before;
    // A row of sixteen marks: before the change, motion covers the full width.
    EXPECT_TRUE(Has(before, "\n  ################\n")) << before;
    EXPECT_TRUE(Has(before, "record: on")) << before;
    EXPECT_TRUE(Has(before, "io: inputs ")) << before;
    for (const char* line :
         {"set fps 10: ok\n", "set color 100,-8,5,20,9: ok\n", "set motion 2,6,1,4: ok\n",
          "set record off: ok\n", "set output 0=1: ok\n", "set name Gate \"A\": ok\n"}) {
      EXPECT_TRUE(Has(before, line)) << line << before;
    }

    EXPECT_TRUE(Has(after, "  stream 0: ")) << after;
    EXPECT_TRUE(Has(after.substr(after.find("  stream 0: ")), " fps 10 ")) << after;
    EXPECT_TRUE(Has(after, "colour: brightness 100 contrast -8 hue 5 saturation 20 sharpness 9 "))
        << after;
    EXPECT_TRUE(Has(after, "  zone 0: columns 2-6 rows 1-4\n")) << after;
    // The zone 2,6,1,4 leaves row 0 blank and marks four cells in row 1, columns 2 to 5, so column
    // 6 is where the zone ends and is not marked itself.
    EXPECT_TRUE(Has(after, "  ................\n  ..####..........\n")) << after;
    EXPECT_TRUE(Has(after, "record: off")) << after;
    EXPECT_TRUE(Has(r.out, "disconnect: done\n")) << r.out;
  }
}

// Exit code 2 is for a command line that is not accepted, such as an unknown option, a stream out
// of range or an option of another command. Code 1 is for a run in which a setting failed.
TEST(ProbeConfigE2ETest, RefusedValuesAndOptions) {
  const ChildResult bad = Probe({"config", "--set-colour", "1"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_TRUE(Has(bad.err, "ipcamx-probe: unknown option --set-colour")) << bad.err;
  EXPECT_EQ(Probe({"config", "--stream", "2"}).exitCode, 2);
  EXPECT_EQ(Probe({"connect", "--set-fps", "10"}).exitCode, 2);

  const ChildResult r = Probe({"config", "--set-res", "wide", "--set-motion", "1,2"});
  EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "set res wide: failed\n")) << r.out;
  // The motion change is still tried and reported after the resolution has failed, so one bad
  // value does not end the run.
  EXPECT_TRUE(Has(r.out, "set motion 1,2: failed\n")) << r.out;
}

}  // namespace
