#include "plugin_stdout.h"

#include <cstdio>

#include "probe_output.h"

namespace {

// How long a read waits before it looks whether the probe is finishing.
constexpr int kPollMs = 100;

}  // namespace

PluginStdout::PluginStdout(bool show) : show_(show) {
  if (!TakeStandardOutput(taken_)) return;
  active_ = true;
  SetProbeOut(taken_.own);
  reader_ = std::thread([this] { Read(); });
}

void PluginStdout::Finish() {
  if (!active_) return;
  active_ = false;
  SetProbeOut(nullptr);
  // Closes the pipe's last write end of this process; a child that inherited
  // it may keep it open, so the reader also stops once the pipe is empty.
  GiveBackStandardOutput(taken_);
  finishing_ = true;
  if (reader_.joinable()) reader_.join();
  ClosePipe(taken_.readFd);
  taken_.readFd = -1;
}

void PluginStdout::Read() {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const long n = ReadPipe(taken_.readFd, buffer, sizeof(buffer), kPollMs);
    if (n == -2) {
      if (finishing_) break;
      continue;
    }
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    size_t from = 0;
    for (size_t end = pending.find('\n'); end != std::string::npos;
         end = pending.find('\n', from)) {
      Take(pending.substr(from, end - from));
      from = end + 1;
    }
    pending.erase(0, from);
  }
  if (!pending.empty()) Take(pending);
}

void PluginStdout::Take(const std::string& line) {
  lines_.fetch_add(1);
  if (!show_) return;
  std::string text = line;
  if (!text.empty() && text.back() == '\r') text.pop_back();
  std::fprintf(stderr, "%s%s\n", kMark, text.c_str());
}
