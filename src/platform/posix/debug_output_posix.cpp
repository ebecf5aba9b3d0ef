// POSIX has no debugger-output channel: lines go only where
// AURELCAST_DEBUG_LOG points.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/debug_output.h"

namespace platform {
namespace {

class DebugLog {
 public:
  void Write(const std::string& line) {
    // Event threads log on every pass: with no target they must not queue
    // on the lock for nothing.
    if (line.empty() || !Enabled()) return;
    std::lock_guard<std::mutex> guard(mutex_);
    if (fd_ < 0) return;
    // One write per line on an O_APPEND descriptor (and the lock for this
    // process) keeps lines whole.
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
      const ssize_t n = ::write(fd_, data, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      data += n;
      left -= static_cast<size_t>(n);
    }
  }

  void Reload() {
    std::lock_guard<std::mutex> guard(mutex_);
    LoadLocked();
  }

  bool Enabled() {
    if (state_.load(std::memory_order_acquire) == kUnloaded) {
      std::lock_guard<std::mutex> guard(mutex_);
      if (state_.load(std::memory_order_relaxed) == kUnloaded) LoadLocked();
    }
    return state_.load(std::memory_order_acquire) == kOn;
  }

 private:
  void LoadLocked() {
    if (ownFd_ && fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ownFd_ = false;
    const char* target = std::getenv("AURELCAST_DEBUG_LOG");
    if (target != nullptr && std::strcmp(target, "stderr") == 0) {
      fd_ = STDERR_FILENO;
    } else if (target != nullptr && *target != '\0') {
      fd_ = ::open(target, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
      ownFd_ = fd_ >= 0;
    }
    state_.store(fd_ >= 0 ? kOn : kOff, std::memory_order_release);
  }

  static constexpr int kUnloaded = 0;
  static constexpr int kOff = 1;
  static constexpr int kOn = 2;

  // Whether a target is open, readable without the lock.
  std::atomic<int> state_{kUnloaded};
  std::mutex mutex_;
  int fd_ = -1;
  bool ownFd_ = false;
};

DebugLog& TheLog() {
  // Never destroyed: threads may still log while the process exits.
  static DebugLog* log = new DebugLog;
  return *log;
}

}  // namespace

void DebugOutputW(const std::string& utf8) {
  TheLog().Write(utf8);
}
void DebugOutputA(const std::string& text) {
  TheLog().Write(text);
}
bool DebugOutputEnabled() {
  return TheLog().Enabled();
}

void ReloadDebugLogSetting() {
  TheLog().Reload();
}

}  // namespace platform
