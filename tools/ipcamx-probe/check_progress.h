// What ipcamx-probe check shows while it runs, for a person at a terminal:
// one line, rewritten in place, with the check under way, the rows known so
// far and the time taken ("check: video 6/16 streams, 14 rows [8.2 s]"). It
// is cleared before the table; elsewhere (a file, a pipe) nothing is shown.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

class CheckProgress {
 public:
  // show: out is a terminal and the line may be drawn there.
  CheckProgress(FILE* out, bool show);
  ~CheckProgress() { Finish(); }
  CheckProgress(const CheckProgress&) = delete;
  CheckProgress& operator=(const CheckProgress&) = delete;

  // The check under way.
  void Step(const std::string& what);
  // One more row is known.
  void RowDone();
  // The line cleared, for the table; once.
  void Finish();

 private:
  void DrawLocked();
  void Tick();

  FILE* out_;
  bool show_;
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool finished_ = false;
  std::string step_;
  unsigned rows_ = 0;
  std::thread ticker_;
};
