#include "core/release_thread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/thread.h"

namespace release_thread {
namespace {

// The thread runs only while there are jobs: when the library is unloaded
// no thread of it is normally left, and none is joined under the loader's
// lock.
class Worker {
 public:
  static constexpr uint32_t kUnloadWaitMs = 60000;

  ~Worker() {
    // Jobs still queued when the library goes away run to their end first.
    std::unique_lock<std::mutex> guard(mutex_);
    done_.wait_for(guard, std::chrono::milliseconds(kUnloadWaitMs), [&] { return !running_; });
  }

  void Queue(std::function<void()> job) {
    std::lock_guard<std::mutex> guard(mutex_);
    jobs_.push_back(std::move(job));
    ++queued_;
    if (running_) return;
    // A thread that has ended is replaced; one still returning is let go.
    thread_ = std::make_unique<platform::Thread>();
    if (!thread_->Start([this] {
          platform::NameCurrentThread("ks-release");
          return Run();
        })) {
      thread_.reset();
      jobs_.pop_back();
      --queued_;
      throw std::runtime_error("release thread not started");
    }
    running_ = true;
  }

  void Drain() {
    std::unique_lock<std::mutex> guard(mutex_);
    const uint64_t target = queued_;
    done_.wait(guard, [&] { return finished_ >= target; });
  }

 private:
  uint32_t Run() {
    std::unique_lock<std::mutex> guard(mutex_);
    while (!jobs_.empty()) {
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      guard.unlock();
      try {
        job();
      } catch (...) {
        // Nothing leaves the thread.
      }
      guard.lock();
      ++finished_;
      done_.notify_all();
    }
    running_ = false;
    done_.notify_all();
    return 0;
  }

  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<std::function<void()>> jobs_;
  uint64_t queued_ = 0;
  uint64_t finished_ = 0;
  bool running_ = false;
  std::unique_ptr<platform::Thread> thread_;
};

Worker& TheWorker() {
  static Worker worker;
  return worker;
}

}  // namespace

void Queue(std::function<void()> job) {
  TheWorker().Queue(std::move(job));
}

void Drain() {
  TheWorker().Drain();
}

}  // namespace release_thread
