// Which threads are running inside a core right now. A release waits until
// no other thread does before it frees anything, and a release that lands on
// a thread running inside the core (a host calling back from a callback) is
// handed on instead of waiting for itself.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class CoreUseTracker {
 public:
  // Marks the calling thread as inside the core for its lifetime.
  class Use {
   public:
    explicit Use(CoreUseTracker& tracker);
    ~Use();
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    Use(Use&& other) noexcept;
    Use& operator=(Use&&) = delete;

   private:
    CoreUseTracker* tracker_;
  };

  bool UsedByThisThread() const;
  // True when no thread but the caller is inside; false after timeoutMs.
  bool WaitUntilUnused(uint32_t timeoutMs);

 private:
  void Enter();
  void Leave();

  std::mutex mutex_;
  std::condition_variable idle_;
  int32_t users_ = 0;
};
