#include "core/release_thread.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include "platform/thread.h"

namespace release_thread {
namespace {

// Threads run only while there are jobs: when the library is unloaded no
// thread of it is normally left, and none is joined under the loader's
// lock. Jobs of different cores share nothing, so a few threads finish
// them side by side: one alone falls behind a host that disconnects from
// its callbacks quickly, and every core it has not finished yet keeps its
// worker thread and its recorder session.
class Worker {
 public:
  static constexpr uint32_t kUnloadWaitMs = 60000;
  static constexpr size_t kMaxThreads = 4;

  ~Worker() {
    // Jobs still queued when the library goes away run to their end first.
    std::unique_lock<std::mutex> guard(mutex_);
    done_.wait_for(guard, std::chrono::milliseconds(kUnloadWaitMs), [&] { return running_ == 0; });
  }

  void Queue(std::function<void()> job) {
    std::lock_guard<std::mutex> guard(mutex_);
    const uint64_t number = queued_++;
    jobs_.push_back({number, std::move(job)});
    unfinished_.insert(number);
    // A thread that is starting or between jobs takes the job; otherwise
    // another one starts, up to the limit. Ended threads are let go.
    if (jobs_.size() <= running_ - busy_ || running_ >= kMaxThreads) return;
    std::erase_if(threads_,
                  [](const std::unique_ptr<platform::Thread>& t) { return !t->Running(); });
    auto thread = std::make_unique<platform::Thread>();
    if (!thread->Start([this] {
          platform::NameCurrentThread("ks-release");
          return Run();
        })) {
      if (running_ > 0) return;  // the running ones get to it
      jobs_.pop_back();
      unfinished_.erase(number);
      throw std::runtime_error("release thread not started");
    }
    threads_.push_back(std::move(thread));
    ++running_;
  }

  void Drain() {
    std::unique_lock<std::mutex> guard(mutex_);
    const uint64_t target = queued_;
    done_.wait(guard, [&] { return unfinished_.empty() || *unfinished_.begin() >= target; });
  }

 private:
  struct Job {
    uint64_t number;
    std::function<void()> run;
  };

  uint32_t Run() {
    std::unique_lock<std::mutex> guard(mutex_);
    while (!jobs_.empty()) {
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      ++busy_;
      guard.unlock();
      try {
        job.run();
      } catch (...) {
        // Nothing leaves the thread.
      }
      // The job's captures go before it counts as finished.
      job.run = nullptr;
      guard.lock();
      --busy_;
      unfinished_.erase(job.number);
      done_.notify_all();
    }
    --running_;
    done_.notify_all();
    return 0;
  }

  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<Job> jobs_;
  std::set<uint64_t> unfinished_;  // numbers of the jobs not finished yet
  uint64_t queued_ = 0;
  size_t running_ = 0;  // threads started and not yet returning
  size_t busy_ = 0;     // of those, the ones running a job
  std::vector<std::unique_ptr<platform::Thread>> threads_;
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
