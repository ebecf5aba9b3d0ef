// A host-side thread that keeps changing the simulated recorders' live state
// (motion on every channel, the alarm inputs) through the simulator's control
// API, so that event threads have changes to report throughout a run.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace churn {

class EventMaker {
 public:
  EventMaker(std::vector<uint16_t> ports, uint32_t periodMs);
  ~EventMaker();  // stops the thread
  EventMaker(const EventMaker&) = delete;
  EventMaker& operator=(const EventMaker&) = delete;

  void Stop();
  // Changes the simulator accepted.
  uint64_t Changes() const { return changes_; }

 private:
  void Loop();

  const std::vector<uint16_t> ports_;
  const uint32_t periodMs_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::atomic<uint64_t> changes_{0};
  std::thread thread_;
};

}  // namespace churn
