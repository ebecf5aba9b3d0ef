#pragma once

// One thread per client connection. Stop shuts every open connection down so that blocked
// reads and writes return, then joins the threads.

#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace sim {

class ConnectionThreads {
 public:
  ~ConnectionThreads();

  // Runs serve(fd) on a new thread; the thread closes fd when serve returns.
  // Refused (fd closed at once) after Stop.
  void Spawn(int fd, std::function<void(int fd)> serve);
  void Stop();

 private:
  struct Entry {
    std::thread thread;
    int fd = -1;
    bool done = false;
  };
  void ReapLocked();

  std::mutex mutex_;
  std::list<Entry> entries_;
  bool stopped_ = false;
};

}  // namespace sim
