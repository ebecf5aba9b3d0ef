// ipcamx-probe check for a person at a terminal and for a file: on a
// terminal a progress line runs before the table, in a file only the table
// stands, and the plug-in's own standard-output lines reach neither.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "probe_run.h"

namespace {

namespace fs = std::filesystem;
using probe_run::Has;

constexpr uint32_t kBoundMs = 120000;  // a hung probe fails the test, never the run

// Runs argv with a pseudo-terminal as its standard output and error; what
// the terminal received, and the exit code (-1 when killed at the bound).
ChildResult RunInTerminal(const std::vector<std::string>& argv) {
  ChildResult result;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) return result;
  if (pid == 0) {
    setenv("AURELCAST_COMMON_APPDATA", fs::temp_directory_path().c_str(), 1);
    execv(args[0], args.data());
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      result.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd item{terminal, POLLIN, 0};
    if (poll(&item, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = read(terminal, buffer, sizeof(buffer));
    if (n <= 0) break;  // EIO once the child and its children closed the terminal
    result.out.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(terminal);
  if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

const std::vector<std::string> kCheck = {AURELCAST_PROBE,     "check",     "--simulator",
                                         AURELCAST_SIMULATOR, "--seconds", "1",
                                         "--channels",        "1"};
const char* const kPluginLines[] = {"Start RTSP okay.", "[BMP]", "[Cod Video]"};
constexpr char kTableHead[] = "check                    result";

TEST(SimCheckOutput, ProgressOnATerminalAndTheTableOnlyInAFile) {
  const ChildResult terminal = RunInTerminal(kCheck);
  ASSERT_EQ(terminal.exitCode, 0) << terminal.out;
  const size_t table = terminal.out.find(kTableHead);
  ASSERT_NE(table, std::string::npos) << terminal.out;
  // The steps show as they run, each drawn over the last, before the table.
  const std::string before = terminal.out.substr(0, table);
  for (const char* step : {"\r\x1b[Kcheck: login, ", "\r\x1b[Kcheck: events, ",
                           "\r\x1b[Kcheck: video 1/2 streams connected, ",
                           "\r\x1b[Kcheck: video 2 streams, 1 s of frames, "}) {
    EXPECT_TRUE(Has(before, step)) << step << "\n" << before;
  }
  EXPECT_TRUE(Has(before, " rows [")) << before;
  EXPECT_EQ(before.size() >= 4 ? before.substr(before.size() - 4) : before, "\r\x1b[K")
      << "the line is cleared for the table";
  EXPECT_FALSE(Has(terminal.out.substr(table), "\x1b[K")) << "nothing drawn over the table";

  const fs::path file =
      fs::temp_directory_path() / ("check-output-" + std::to_string(getpid()) + ".txt");
  std::string command;
  for (const std::string& a : kCheck) command += "'" + a + "' ";
  command += ">'" + file.string() + "'";
  const ChildResult toFile = RunChild({"/bin/sh", "-c", command}, {}, kBoundMs);
  ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string written = text.str();
  fs::remove(file);
  EXPECT_FALSE(Has(written, "\r")) << written;
  EXPECT_FALSE(Has(written, "check: ")) << written;
  EXPECT_TRUE(Has(written, "\nrecorder: 127.0.0.1:")) << written;
  EXPECT_TRUE(Has(written, std::string("\n") + kTableHead)) << written;
  // The count of the plug-in's lines goes to standard error, not the file.
  EXPECT_TRUE(Has(toFile.err, "ipcamx-probe: the plug-in wrote ")) << toFile.err;

  for (const char* line : kPluginLines) {
    EXPECT_FALSE(Has(terminal.out, line)) << line;
    EXPECT_FALSE(Has(written, line)) << line;
  }
}

}  // namespace
