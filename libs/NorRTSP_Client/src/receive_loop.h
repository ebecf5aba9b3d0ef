#pragma once

// The library's one receive loop, on a thread of its own ("rtsp-loop"): it
// reads every client's sockets, runs their timers and does their teardown,
// so many streams share one thread. Started with the first client, it lives
// as long as the process (the library is never unloaded).

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

namespace norrtsp {

class ReceiveLoop {
 public:
  // Told on the loop thread that its socket can be read (or has failed).
  class Reader {
   public:
    virtual void OnReadable(int fd) = 0;

   protected:
    ~Reader() = default;
  };

  static ReceiveLoop& Instance();

  bool InLoopThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // Runs fn on the loop thread later.
  void Post(std::function<void()> fn);
  // Runs fn on the loop thread and returns when it has run (at once on the loop thread).
  void Run(const std::function<void()>& fn);

  // Loop thread only.
  void Watch(int fd, Reader* reader);
  void Unwatch(int fd);
  using TimerId = uint64_t;
  TimerId AddTimer(unsigned delayMs, std::function<void()> fn);
  void CancelTimer(TimerId& id);  // and sets id to 0

  static uint64_t NowMs();

 private:
  ReceiveLoop();
  void Main();
  void RunPosted();
  int RunTimers();  // the wait until the next one, in ms; -1 when none

  int epoll_ = -1;
  int wake_ = -1;
  std::thread thread_;

  std::mutex postMutex_;
  std::vector<std::function<void()>> posted_;

  // Loop thread only.
  struct Watched {
    int fd;
    Reader* reader;
  };
  std::unordered_map<uint64_t, Watched> watched_;  // by watch id
  std::unordered_map<int, uint64_t> watchOfFd_;
  uint64_t nextWatch_ = 1;
  std::multimap<uint64_t, TimerId> deadlines_;
  std::unordered_map<TimerId, std::pair<uint64_t, std::function<void()>>> timers_;
  TimerId nextTimer_ = 1;
};

}  // namespace norrtsp
