/*
 * Runs the recorder simulator as a child process and learns its ports from what it prints. Start
 * launches the program with its output on a pipe and reads lines until as many recorders as asked
 * for report ready. From then on a thread keeps emptying the pipe, since a full one would block
 * the simulator. Stop ends the child, then the thread, then closes the pipe; the destructor calls
 * it too, as do the failure paths once the child runs.
 */
#include "simulator_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Reads one line from fd until the deadline; false on end of file, error or
// time-out.
bool ReadLine(int fd, std::string& pending, std::string& line, Clock::time_point deadline) {
  for (;;) {
    // pending keeps what was read beyond the line: "a\nb\nc" gives a, the next call gives b, and c
    // waits for its newline. Lines already buffered are returned even after the deadline.
    const size_t newline = pending.find('\n');
    if (newline != std::string::npos) {
      line = pending.substr(0, newline);
      pending.erase(0, newline + 1);
      return true;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    // An interrupted call is retried with the time left worked out anew, so signals do not extend
    // the deadline.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buffer[512];
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pending.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

namespace {

// The number that ends the text from `key` up to `stop` (or the end):
// "http=127.0.0.1:8080", "http port 8080" and "HTTP 8080" all give 8080.
uint16_t PortAfter(const std::string& line, const char* key, const char* stop) {
  const std::string lower = Lower(line);
  const size_t from = lower.find(key);
  if (from == std::string::npos) return 0;
  size_t end = stop != nullptr ? lower.find(stop, from) : std::string::npos;
  if (end == std::string::npos) end = lower.size();
  long port = -1;
  for (size_t i = from + std::strlen(key); i < end;) {
    if (std::isdigit(static_cast<unsigned char>(lower[i]))) {
      long value = 0;
      // The bound on value keeps a long run of digits from overflowing it.
      while (i < end && std::isdigit(static_cast<unsigned char>(lower[i])) && value <= 65535) {
        value = value * 10 + (lower[i] - '0');
        ++i;
      }
      port = value;
    } else {
      ++i;
    }
  }
  return port > 0 && port <= 65535 ? static_cast<uint16_t>(port) : 0;
}

}  // namespace

uint16_t HttpPortInReadyLine(const std::string& line) {
  return PortAfter(line, "http", "rtsp");
}

uint16_t RtspPortInReadyLine(const std::string& line) {
  return PortAfter(line, "rtsp", " ");
}

SimulatorProcess::~SimulatorProcess() {
  Stop();
}

bool SimulatorProcess::Start(const Settings& settings, std::string& error) {
  // Checked before the fork, as the child could report a missing program only through its exit
  // code.
  if (access(settings.program.c_str(), X_OK) != 0) {
    error = "cannot start the recorder simulator " + settings.program + ": not found";
    return false;
  }
  httpPorts_.clear();
  std::vector<std::string> args = {settings.program,
                                   "--http-port",
                                   std::to_string(httpPort_),
                                   "--rtsp-port",
                                   std::to_string(rtspPort_),
                                   "--user",
                                   settings.user,
                                   "--password",
                                   settings.password};
  if (!settings.model.empty()) {
    args.push_back("--model");
    args.push_back(settings.model);
  }
  if (settings.count > 1) {
    args.push_back("--count");
    args.push_back(std::to_string(settings.count));
  }
  args.insert(args.end(), settings.extraArgs.begin(), settings.extraArgs.end());
  std::vector<char*> argv;
  // argv points into the strings of args, so args must not change from here on. execv needs the
  // null at the end.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  // With O_CLOEXEC both ends close in the child at execv; the copies dup2 makes on stdout and
  // stderr do not inherit the flag and stay open.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error = "cannot start the recorder simulator: no pipe";
    return false;
  }
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) {
    close(fds[0]);
    close(fds[1]);
    error = "cannot start the recorder simulator: fork failed";
    return false;
  }
  if (pid_ == 0) {
    // The simulator ends with the probe, however the probe ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The death signal covers only a parent that ends after prctl. If the probe was gone before,
    // getppid differs from the id taken ahead of the fork, and the child quits.
    if (getppid() != parent) _exit(126);
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers the child
    // copied from the probe.
    _exit(127);
  }
  // While the probe held a write end itself, reading would never meet end of file after the
  // simulator exits.
  close(fds[1]);
  out_ = fds[0];

  std::string pending;
  std::string line;
  std::string output;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::milliseconds(settings.readyTimeoutMs);
  while (ReadLine(out_, pending, line, deadline)) {
    if (settings.echo) std::fprintf(stderr, "%s\n", line.c_str());
    if (Lower(line).find("ready") != std::string::npos) {
      // The first ready line sets the line and ports shown to callers; httpPorts_ collects one
      // port per recorder.
      if (httpPorts_.empty()) {
        readyLine_ = line;
        httpPort_ = HttpPortInReadyLine(line);
        rtspPort_ = RtspPortInReadyLine(line);
      }
      httpPorts_.push_back(HttpPortInReadyLine(line));
      if (httpPorts_.back() == 0) {
        error = "the recorder simulator named no HTTP port: " + line;
        Stop();
        return false;
      }
      // With several recorders, one ready line each.
      if (static_cast<int>(httpPorts_.size()) < settings.count) continue;
      // echo is captured by value because settings may be gone while the thread still runs.
      drain_ = std::thread([this, echo = settings.echo] { Drain(echo); });
      return true;
    }
    // Kept so that a failed start can show what the simulator said.
    output += line + "\n";
  }
  error = "the recorder simulator did not report ready";
  if (!output.empty()) error += "; its output:\n" + output;
  Stop();
  return false;
}

void SimulatorProcess::Drain(bool echo) {
  char buffer[4096];
  while (!stopping_) {
    pollfd p{out_, POLLIN, 0};
    // The 100 ms limit lets the loop notice stopping_ even when the simulator prints nothing.
    const int ready = poll(&p, 1, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return;
    if (ready == 0) continue;
    const ssize_t n = read(out_, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    if (echo) fwrite(buffer, 1, static_cast<size_t>(n), stderr);
  }
}

void SimulatorProcess::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    int status = 0;
    pid_t done = 0;
    // waitpid returns 0 while the child still runs. It is asked every 10 ms for up to five
    // seconds; after that SIGKILL ends the child and a blocking waitpid collects it.
    while ((done = waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
      usleep(10 * 1000);
    }
    if (done == 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    // Makes a further Stop, such as the destructor's, skip a process id that may belong to another
    // process by then.
    pid_ = -1;
  }
  stopping_ = true;
  // Joined before the close, because the thread polls and reads out_.
  if (drain_.joinable()) drain_.join();
  if (out_ >= 0) {
    close(out_);
    out_ = -1;
  }
}
