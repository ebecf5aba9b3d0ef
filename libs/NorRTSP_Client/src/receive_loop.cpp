/*
 * Waits on one epoll set, on a thread of its own, for readable sockets, due timers and functions
 * posted by other threads. Each turn of Main fires the due timers, sleeps at most until the next
 * deadline, then serves the events that arrived. Posted functions cross over in a list under a
 * mutex, with an eventfd to end the sleep. The watch and timer tables have no lock, so other
 * threads must reach them through Post or Run.
 */
#include "receive_loop.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <ctime>
#include <future>

namespace norrtsp {
namespace {

// Watch ids count from 1, so 0 can't meet a socket's id.
constexpr uint64_t kWakeId = 0;

}  // namespace

ReceiveLoop& ReceiveLoop::Instance() {
  // Never destroyed: a joinable thread must not meet a static destructor at exit.
  static ReceiveLoop* const instance = new ReceiveLoop();
  return *instance;
}

uint64_t ReceiveLoop::NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

ReceiveLoop::ReceiveLoop() {
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = kWakeId;
  epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
  std::promise<void> started;
  std::future<void> running = started.get_future();
  thread_ = std::thread([this, &started] {
    pthread_setname_np(pthread_self(), "rtsp-loop");
    started.set_value();
    Main();
  });
  // The new thread uses the local promise by reference, so the constructor has to wait for it.
  running.wait();
}

void ReceiveLoop::Post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(postMutex_);
    posted_.push_back(std::move(fn));
  }
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(wake_, &one, sizeof one);
}

void ReceiveLoop::Run(const std::function<void()>& fn) {
  if (InLoopThread()) {
    fn();
    return;
  }
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  Post([&fn, &done] {
    try {
      fn();
    } catch (...) {
    }
    done.set_value();
  });
  finished.wait();
}

void ReceiveLoop::Watch(int fd, Reader* reader) {
  const uint64_t id = nextWatch_++;
  epoll_event ev{};
  ev.events = EPOLLIN;
  // The event carries an id instead of the descriptor: a number closed and reused within one batch
  // gets a new id, and the stale event finds nothing.
  ev.data.u64 = id;
  if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) return;
  watched_[id] = {fd, reader};
  watchOfFd_[fd] = id;
}

void ReceiveLoop::Unwatch(int fd) {
  auto it = watchOfFd_.find(fd);
  if (it == watchOfFd_.end()) return;
  epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  watched_.erase(it->second);
  watchOfFd_.erase(it);
}

ReceiveLoop::TimerId ReceiveLoop::AddTimer(unsigned delayMs, std::function<void()> fn) {
  const TimerId id = nextTimer_++;
  const uint64_t at = NowMs() + delayMs;
  deadlines_.emplace(at, id);
  timers_.emplace(id, std::make_pair(at, std::move(fn)));
  return id;
}

void ReceiveLoop::CancelTimer(TimerId& id) {
  auto it = timers_.find(id);
  if (it != timers_.end()) {
    // Timers may share a deadline, so the range is searched for this very id.
    auto [from, to] = deadlines_.equal_range(it->second.first);
    for (auto d = from; d != to; ++d) {
      if (d->second == id) {
        deadlines_.erase(d);
        break;
      }
    }
    timers_.erase(it);
  }
  id = 0;
}

void ReceiveLoop::RunPosted() {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(postMutex_);
    // Swapped out so that fn runs without the mutex and may call Post itself; what it posts waits
    // for the next wake.
    batch.swap(posted_);
  }
  for (auto& fn : batch) {
    try {
      fn();
    } catch (...) {
    }
  }
}

int ReceiveLoop::RunTimers() {
  for (;;) {
    if (deadlines_.empty()) return -1;
    const uint64_t now = NowMs();
    auto first = deadlines_.begin();
    if (first->first > now) return static_cast<int>(first->first - now);
    const TimerId id = first->second;
    deadlines_.erase(first);
    auto it = timers_.find(id);
    if (it == timers_.end()) continue;
    std::function<void()> fn = std::move(it->second.second);
    // Gone from both tables before it runs, so fn may add or cancel timers freely.
    timers_.erase(it);
    try {
      fn();
    } catch (...) {
    }
  }
}

void ReceiveLoop::Main() {
  epoll_event events[64];
  for (;;) {
    const int wait = RunTimers();
    const int n = epoll_wait(epoll_, events, 64, wait);
    for (int i = 0; i < n; ++i) {
      const uint64_t id = events[i].data.u64;
      if (id == kWakeId) {
        uint64_t count = 0;
        // Resets the eventfd before the list is taken: a Post after the swap makes it readable
        // again.
        [[maybe_unused]] const ssize_t r = read(wake_, &count, sizeof count);
        RunPosted();
        continue;
      }
      // A reader earlier in this batch may have removed this one.
      auto it = watched_.find(id);
      if (it == watched_.end()) continue;
      try {
        it->second.reader->OnReadable(it->second.fd);
      } catch (...) {
      }
    }
  }
}

}  // namespace norrtsp
