/*
 * Runs one background thread that posts one step of state changes per period to the simulated
 * recorders, going round them in turn. The step number alone decides the recorder, channel, input
 * and on/off value, so the sequence is the same in each run. Stop ends the wait between steps
 * early and joins the thread.
 */
#include "event_maker.h"

#include <chrono>
#include <string>
#include <utility>

#include "sim_control.h"

namespace churn {
namespace {

constexpr int kChannels = 8;  // the default model's cameras
constexpr int kInputs = 4;    // and its alarm inputs

}  // namespace

// The thread starts inside the initializer list, so it must stay the last member: Loop uses the
// lock, the flag and the counter at once.
EventMaker::EventMaker(std::vector<uint16_t> ports, uint32_t periodMs)
    : ports_(std::move(ports)), periodMs_(periodMs), thread_([this] { Loop(); }) {}

EventMaker::~EventMaker() {
  Stop();
}

// May be called again, as the destructor does after an explicit Stop: the thread is then no longer
// joinable. A request under way is finished first.
void EventMaker::Stop() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void EventMaker::Loop() {
  for (uint64_t step = 0;; ++step) {
    {
      std::unique_lock<std::mutex> guard(lock_);
      // The wait is both the period and the stop signal; the lock is released before any request
      // is sent.
      if (wake_.wait_for(guard, std::chrono::milliseconds(periodMs_), [this] { return stop_; })) {
        return;
      }
    }
    if (ports_.empty()) continue;
    // Every recorder in turn; each pass over them switches the next channel
    // and, every other pass, an alarm input.
    const uint16_t port = ports_[step % ports_.size()];
    const uint64_t pass = step / ports_.size();
    // Passes 0 to 7 switch CH1 to CH8 on, 8 to 15 switch them off. Inputs 1 to 4 go on in passes
    // 1, 3, 5 and 7 and off in 9, 11, 13 and 15.
    const bool on = (pass / kChannels) % 2 == 0;
    const std::string channel = "CH" + std::to_string(pass % kChannels + 1);
    int status = PostSimControl(
        port, "/sim/channel",
        "{\"channel\":\"" + channel + "\",\"motion\":" + (on ? "true" : "false") + "}");
    if (status == 200) ++changes_;
    if (pass % 2 == 1) {
      status = PostSimControl(port, "/sim/input",
                              "{\"input\":" + std::to_string(pass / 2 % kInputs + 1) +
                                  ",\"active\":" + (on ? "true" : "false") + "}");
      if (status == 200) ++changes_;
    }
  }
}

}  // namespace churn
