// Keeps every core busy while a test runs, so that what only goes wrong
// on a loaded machine goes wrong here too: spinning threads, two per core,
// until the load goes out of scope or its bound passes.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

class CpuLoad {
 public:
  explicit CpuLoad(std::chrono::seconds bound = std::chrono::seconds(180)) {
    const unsigned count = 2 * std::max(1u, std::thread::hardware_concurrency());
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (unsigned i = 0; i < count; ++i) {
      threads_.emplace_back([this, deadline] {
        uint64_t spins = 0;
        while (!stop_.load(std::memory_order_relaxed)) {
          if ((++spins & 0xFFFF) == 0 && std::chrono::steady_clock::now() > deadline) return;
        }
      });
    }
  }
  ~CpuLoad() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }
  CpuLoad(const CpuLoad&) = delete;
  CpuLoad& operator=(const CpuLoad&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};
