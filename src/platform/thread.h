// Threads with an explicit small stack and bounded joins.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

constexpr size_t kDefaultStackSize = 256 * 1024;

enum class JoinResult { kEnded, kTimedOut, kFailed };

class Thread {
 public:
  Thread();
  ~Thread();  // detaches a thread that still runs; never blocks
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts fn on a new thread; fn's result becomes the exit code.
  bool Start(std::function<uint32_t()> fn, size_t stackSize = kDefaultStackSize);
  JoinResult Join(uint32_t timeoutMs);
  bool Running() const;
  // Exit code of an ended thread (0 until it ends).
  uint32_t ExitCode() const;
  // Windows: TerminateThread with the code. POSIX: no thread is killed;
  // returns false and the thread keeps running.
  bool Terminate(uint32_t exitCode);
  // Identifier usable with MessageQueue posting and for logs.
  uint32_t Id() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Names the calling thread for debuggers and process listings (cut to what
// the platform keeps: 15 bytes on Linux).
void NameCurrentThread(const char* name);

void SleepMs(uint32_t ms);
uint32_t CurrentThreadId();

}  // namespace platform
