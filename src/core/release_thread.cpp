#include "core/release_thread.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "platform/thread.h"

namespace release_thread {
namespace {

class Worker {
 public:
  static constexpr uint32_t kUnloadWaitMs = 60000;

  ~Worker() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      stopping_ = true;
      wake_.notify_all();
    }
    // Jobs still queued when the library goes away run to their end first.
    if (thread_) thread_->Join(kUnloadWaitMs);
  }

  void Queue(std::function<void()> job) {
    std::lock_guard<std::mutex> guard(mutex_);
    jobs_.push_back(std::move(job));
    ++queued_;
    if (!thread_) {
      thread_ = std::make_unique<platform::Thread>();
      if (!thread_->Start([this] { return Run(); })) {
        thread_.reset();
        jobs_.pop_back();
        --queued_;
        throw std::runtime_error("release thread not started");
      }
    }
    wake_.notify_all();
  }

  void Drain() {
    std::unique_lock<std::mutex> guard(mutex_);
    const uint64_t target = queued_;
    done_.wait(guard, [&] { return finished_ >= target; });
  }

 private:
  uint32_t Run() {
    std::unique_lock<std::mutex> guard(mutex_);
    for (;;) {
      wake_.wait(guard, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return 0;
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
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::deque<std::function<void()>> jobs_;
  uint64_t queued_ = 0;
  uint64_t finished_ = 0;
  bool stopping_ = false;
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
