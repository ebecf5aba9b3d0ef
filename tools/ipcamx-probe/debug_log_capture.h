// The plug-in's debug log, sent to a file of the probe's own so that each
// check can quote the lines written while it ran.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class DebugLogCapture {
 public:
  // When enabled, points AURELCAST_DEBUG_LOG at a new temporary file unless
  // the caller named a file of its own; call before the plug-in is loaded.
  explicit DebugLogCapture(bool enabled);
  ~DebugLogCapture();
  DebugLogCapture(const DebugLogCapture&) = delete;
  DebugLogCapture& operator=(const DebugLogCapture&) = delete;

  bool Active() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }
  // Where the log stands now.
  uint64_t Mark() const;
  // The lines written since mark.
  std::vector<std::string> LinesSince(uint64_t mark) const;

 private:
  std::string path_;
  bool owned_ = true;
};

// The lines of a failed check worth showing: those that tell of a failure,
// or the last few when none does; the last limit of them.
std::vector<std::string> FailureLines(const std::vector<std::string>& lines, size_t limit);
