/*
 * Checks the debug output through its targets: a file named by AURELCAST_DEBUG_LOG, standard
 * error, or none. The tests change the variable and call ReloadDebugLogSetting to make the change
 * count, write through the four output calls, and read the target back. DebugLogFile does this for
 * the file case and undoes it at the end of its scope. Variable and target belong to the whole
 * process, so each test must withdraw its setting before the next. A last test covers Format on
 * its own.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/debug_output.h"

namespace {

// Points AURELCAST_DEBUG_LOG at a fresh file for one test.
class DebugLogFile {
 public:
  DebugLogFile() {
    char name[] = "/tmp/aurelcast-platform-log-XXXXXX";
    // Replaces the X characters in place and creates the file. The descriptor is closed at once,
    // since the output is to find the file by its path.
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
    setenv("AURELCAST_DEBUG_LOG", path_.c_str(), 1);
    platform::ReloadDebugLogSetting();
  }
  // The target is withdrawn before the file is deleted, so that a later line cannot go to the
  // deleted path.
  ~DebugLogFile() {
    unsetenv("AURELCAST_DEBUG_LOG");
    platform::ReloadDebugLogSetting();
    std::remove(path_.c_str());
  }
  std::string Text() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

 private:
  std::string path_;
};

TEST(DebugOutputTest, LinesFromManyThreadsStayWhole) {
  DebugLogFile log;
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  // Has no blanks, so one %s conversion reads it back whole; 500 characters fit the 600-byte
  // buffer with its limit of 599.
  const std::string filler(500, '.');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        // Even and odd lines take different calls, so both kinds compete for the file at the same
        // time.
        if (i % 2 == 0) {
          platform::DebugOutputW(platform::Format(">>T<< %d %d %s\n", t, i, filler.c_str()));
        } else {
          platform::DebugPrintA(">>T<< %d %d %s\n", t, i, filler.c_str());
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::istringstream lines(log.Text());
  // Holds thread and line number, so a lost line lowers the count: 8 threads with 300 lines each
  // must give 2400 pairs.
  std::set<std::pair<int, int>> seen;
  std::string line;
  while (std::getline(lines, line)) {
    int t = -1, i = -1;
    char rest[600] = {};
    // A line broken into by another thread fails here, or in the comparison with the filler.
    ASSERT_EQ(std::sscanf(line.c_str(), ">>T<< %d %d %599s", &t, &i, rest), 3) << line;
    ASSERT_EQ(std::string(rest), filler) << line;
    seen.insert({t, i});
  }
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

TEST(DebugOutputTest, FileGetsTheUtf8BytesAsFormatted) {
  DebugLogFile log;
  platform::DebugOutputW("\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\n");
  // Neither call adds a line end; the text stands in the file just as it was passed.
  platform::DebugOutputA("no line end");
  EXPECT_EQ(log.Text(), "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\nno line end");
}

TEST(DebugOutputTest, StderrValueSendsLinesToStandardError) {
  setenv("AURELCAST_DEBUG_LOG", "stderr", 1);
  platform::ReloadDebugLogSetting();
  testing::internal::CaptureStderr();
  platform::DebugOutputW(">>KSIPCAM<< to stderr\n");
  const std::string captured = testing::internal::GetCapturedStderr();
  // Withdrawn before the check, so a failure cannot leave the setting to the next test.
  unsetenv("AURELCAST_DEBUG_LOG");
  platform::ReloadDebugLogSetting();
  EXPECT_EQ(captured, ">>KSIPCAM<< to stderr\n");
}

// Callers skip formatting while no target is set; the setting may come and
// go between lines, and each line follows the setting of its moment.
TEST(DebugOutputTest, EnabledFollowsTheTargetSetting) {
  unsetenv("AURELCAST_DEBUG_LOG");
  platform::ReloadDebugLogSetting();
  EXPECT_FALSE(platform::DebugOutputEnabled());
  testing::internal::CaptureStderr();
  platform::DebugPrintW(">>KSIPCAM<< lost %d\n", 1);
  // Without a target the line is dropped and does not fall back to standard error.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  {
    DebugLogFile log;
    EXPECT_TRUE(platform::DebugOutputEnabled());
    platform::DebugPrintW(">>KSIPCAM<< kept %d\n", 2);
    platform::DebugPrintA(">>KSIPCAM<< kept %s\n", "3");
    EXPECT_EQ(log.Text(), ">>KSIPCAM<< kept 2\n>>KSIPCAM<< kept 3\n");
  }
  // The end of the inner scope has withdrawn the setting again.
  EXPECT_FALSE(platform::DebugOutputEnabled());
}

TEST(FormatTest, FormatsAnyLength) {
  EXPECT_EQ(platform::Format("%d|%s|%x|%u|%ld", -5, "ab", 0xBEEFu, 7u, 123456789L),
            "-5|ab|beef|7|123456789");
  // Far longer than a typical fixed buffer, so a cut in the result would show.
  const std::string long_text(5000, 'z');
  EXPECT_EQ(platform::Format("<%s>", long_text.c_str()), "<" + long_text + ">");
  EXPECT_EQ(platform::Format("%s", ""), "");
}

}  // namespace
