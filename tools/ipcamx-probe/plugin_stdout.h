// The plug-in's standard-output lines, kept off the probe's terminal. The
// plug-in writes them to the process's standard output as a host gives it;
// the probe points that at a pipe, counts the lines and, when asked, shows
// each on standard error marked as the plug-in's.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "probe_platform.h"

class PluginStdout {
 public:
  static constexpr const char* kMark = "plug-in stdout: ";

  // show: copy every line to standard error behind kMark. Call before the
  // plug-in is loaded; the probe's own text then goes to ProbeOut().
  explicit PluginStdout(bool show);
  ~PluginStdout() { Finish(); }
  PluginStdout(const PluginStdout&) = delete;
  PluginStdout& operator=(const PluginStdout&) = delete;

  // Standard output given back and every line read; once.
  void Finish();
  // False when standard output could not be taken (the lines then reach it).
  bool Active() const { return active_; }
  uint64_t Lines() const { return lines_.load(); }

 private:
  void Read();
  void Take(const std::string& line);

  bool show_;
  bool active_ = false;
  TakenStdout taken_;
  std::atomic<bool> finishing_{false};
  std::atomic<uint64_t> lines_{0};
  std::thread reader_;
};
