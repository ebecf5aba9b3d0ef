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
  // Makes the host operation running on this thread (see HostCallScope) a
  // user of the core until the operation returns; false, doing nothing,
  // outside one.
  bool UseForHostCall();
  // True when no thread but the caller is inside; false after timeoutMs.
  bool WaitUntilUnused(uint32_t timeoutMs);

 private:
  void Enter();
  void Leave();

  std::mutex mutex_;
  std::condition_variable idle_;
  int32_t users_ = 0;
};

// Marks the span of one host operation on the calling thread: the cores it
// reaches are in use until it returns, so a release waits for it instead of
// freeing the objects it runs in.
class HostCallScope {
 public:
  HostCallScope();
  ~HostCallScope();
  HostCallScope(const HostCallScope&) = delete;
  HostCallScope& operator=(const HostCallScope&) = delete;
};

// Marks the calling thread as running a callback of a library (a media
// callback, the RTSP library's loop, an SDK message) for its lifetime. A
// release that lands there hands its waits on: the library's other calls,
// a host thread stopping that stream among them, may be waiting for this
// very callback to return, and a shared loop thread serves every stream.
class LibraryCallbackScope {
 public:
  LibraryCallbackScope();
  ~LibraryCallbackScope();
  LibraryCallbackScope(const LibraryCallbackScope&) = delete;
  LibraryCallbackScope& operator=(const LibraryCallbackScope&) = delete;

  static bool Active();
};
