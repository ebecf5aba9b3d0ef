/*
 * Keeps one status line current from two sides: Step and RowDone redraw it at once on the caller's
 * thread, while a ticker thread redraws it every 250 ms so that the time moves on. Both sides
 * share the step text, the row count and the finished flag under one mutex. Finish sets the flag,
 * clears the line and joins the ticker.
 */
#include "check_progress.h"

namespace {

// How often the elapsed time is redrawn while a step runs.
constexpr auto kTick = std::chrono::milliseconds(250);
// The line stays inside a narrow terminal, so that it never wraps: a wrapped
// line cannot be rewritten in place.
constexpr size_t kWidth = 78;

}  // namespace

CheckProgress::CheckProgress(FILE* out, bool show)
    : out_(out), show_(show), start_(std::chrono::steady_clock::now()) {
  if (show_) ticker_ = std::thread([this] { Tick(); });
}

void CheckProgress::Step(const std::string& what) {
  if (!show_) return;
  std::lock_guard<std::mutex> guard(mutex_);
  step_ = what;
  DrawLocked();
}

void CheckProgress::RowDone() {
  if (!show_) return;
  std::lock_guard<std::mutex> guard(mutex_);
  ++rows_;
  DrawLocked();
}

void CheckProgress::Finish() {
  if (!show_) return;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (finished_) return;
    finished_ = true;
    std::fputs("\r\x1b[K", out_);
    std::fflush(out_);
  }
  // The mutex is released by now: the ticker needs it to see the flag and return.
  wake_.notify_all();
  if (ticker_.joinable()) ticker_.join();
}

void CheckProgress::DrawLocked() {
  if (finished_) return;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  char tail[64];
  std::snprintf(tail, sizeof(tail), ", %u row%s [%.1f s]", rows_, rows_ == 1 ? "" : "s", seconds);
  std::string line = "check: " + step_;
  // Only the step is cut: ", 14 rows [8.2 s]" takes 17 of 78 columns and leaves 61.
  const size_t room = kWidth > std::char_traits<char>::length(tail)
                          ? kWidth - std::char_traits<char>::length(tail)
                          : 0;
  if (line.size() > room) line.resize(room);
  std::fprintf(out_, "\r\x1b[K%s%s", line.c_str(), tail);
  std::fflush(out_);
}

void CheckProgress::Tick() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!finished_) {
    wake_.wait_for(lock, kTick, [this] { return finished_; });
    if (!finished_ && !step_.empty()) DrawLocked();
  }
}
