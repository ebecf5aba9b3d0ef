// The probe host's events command against the embedded simulator, run as a
// host would run it: the staged plug-in, the staged simulator, a child process.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Standard error is merged into the output so that a test can also search the probe's complaints.
// The output is read to its end before pclose waits for the child. status receives the raw wait
// status, where 0 means a normal exit with code 0, or -1 if the pipe could not be opened.
std::string RunProbe(const std::string& arguments, int& status) {
  const std::string command = std::string(EVENTS_PROBE_PATH) + " " + arguments + " 2>&1";
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    status = -1;
    return output;
  }
  char buffer[512];
  while (fgets(buffer, sizeof(buffer), pipe) != nullptr) output += buffer;
  status = pclose(pipe);
  return output;
}

TEST(EventsProbeTest, ShowsTheSimulatorsChangesAsStatusRecords) {
  int status = 0;
  const std::string out = RunProbe("events --seconds 6", status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("outcome: connected"), std::string::npos) << out;
  EXPECT_NE(out.find("simulator: motion on (200)"), std::string::npos) << out;
  EXPECT_NE(out.find("motion          0x8051 channel   0 moving"), std::string::npos) << out;
  EXPECT_NE(out.find("alarm I/O       0x8040 channel   0 inputs 0x1"), std::string::npos) << out;
  EXPECT_NE(out.find("recording map   0x80f1"), std::string::npos) << out;
}

// The first run passes an option that connect does not take, the second a mask that is not a
// number. Both must end with a nonzero status.
TEST(EventsProbeTest, RefusesOptionsOfOtherCommands) {
  int status = 0;
  const std::string out = RunProbe("connect --seconds 3", status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("unknown option --seconds"), std::string::npos) << out;
  RunProbe("events --mask zz", status);
  EXPECT_NE(status, 0);
}

TEST(EventsProbeTest, AZeroMaskKeepsMotionAway) {
  int status = 0;
  const std::string out = RunProbe("events --seconds 3 --mask 0", status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("event mask: 0x0"), std::string::npos) << out;
  // The motion must really have been injected, or the missing 0x8051 below would prove nothing
  // about the mask.
  EXPECT_NE(out.find("simulator: motion on (200)"), std::string::npos) << out;
  EXPECT_EQ(out.find("0x8051"), std::string::npos) << out;
}

}  // namespace
