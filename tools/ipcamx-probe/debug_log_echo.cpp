/*
 * Copies a growing log to standard error on a thread of its own, which looks for new bytes every
 * 50 ms. The constructor notes the file's size, so that reading starts behind older content;
 * Finish sets a flag under the mutex, wakes the thread and joins it.
 */
#include "debug_log_echo.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace {

// How often the file is looked at while it does not grow.
constexpr auto kPoll = std::chrono::milliseconds(50);

}  // namespace

DebugLogEcho::DebugLogEcho(const std::string& path) : path_(path) {
  if (path_.empty()) return;
  std::error_code ignored;
  const auto size = std::filesystem::file_size(path_, ignored);
  if (!ignored) start_ = static_cast<long>(size);
  follower_ = std::thread([this] { Follow(); });
}

void DebugLogEcho::Finish() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    finishing_ = true;
  }
  wake_.notify_all();
  if (follower_.joinable()) follower_.join();
}

void DebugLogEcho::Follow() {
  std::FILE* in = std::fopen(path_.c_str(), "rb");
  if (in == nullptr) return;
  std::fseek(in, start_, SEEK_SET);
  std::string pending;
  char buffer[4096];
  for (;;) {
    bool last = false;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Read before the file is: a round that sees the flag still copies everything written before
      // Finish was called.
      last = finishing_;
    }
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), in)) > 0) pending.append(buffer, n);
    // Drops the end-of-file state, which could keep later reads from seeing new bytes.
    std::clearerr(in);
    // A line being written may be read in part: it waits for its end.
    const size_t end = pending.rfind('\n');
    if (end != std::string::npos) {
      std::fwrite(pending.data(), 1, end + 1, stderr);
      std::fflush(stderr);
      pending.erase(0, end + 1);
    }
    if (last) break;
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, kPoll, [this] { return finishing_; });
  }
  if (!pending.empty()) std::fprintf(stderr, "%s\n", pending.c_str());
  std::fclose(in);
}
