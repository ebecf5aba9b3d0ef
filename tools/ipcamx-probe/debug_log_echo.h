// --debug: the plug-in's debug log, which the probe captures to a file of its
// own, copied to standard error as it grows, whole lines only.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class DebugLogEcho {
 public:
  // Follows the file at path from its present end (nothing when path is
  // empty).
  explicit DebugLogEcho(const std::string& path);
  ~DebugLogEcho() { Finish(); }
  DebugLogEcho(const DebugLogEcho&) = delete;
  DebugLogEcho& operator=(const DebugLogEcho&) = delete;

  // Copies what the file holds by now, then stops following it; once.
  void Finish();

 private:
  void Follow();

  std::string path_;
  long start_ = 0;  // what the file held before: earlier runs' lines
  std::mutex mutex_;
  std::condition_variable wake_;
  bool finishing_ = false;
  std::thread follower_;
};
