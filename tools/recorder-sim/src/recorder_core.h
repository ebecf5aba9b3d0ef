#pragma once

// What one simulated recorder is made of, shared by its API handlers, its control API and
// its RTSP service. mutex guards state, journal and eventHold; changed wakes held event
// polls and stalled requests.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "device_state.h"
#include "event_journal.h"
#include "fault_table.h"
#include "http_auth.h"
#include "model.h"
#include "recorder_sim/recorder_sim.h"
#include "request_log.h"
#include "rtsp_stall.h"
#include "session_table.h"

namespace sim {

class RtspService;
struct Replay;

// Header-extension bytes the RTSP streams put on frames, read by their streaming threads.
class RtpExtensionSlot {
 public:
  std::optional<RtpExtension> Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return value_;
  }
  void Set(std::optional<RtpExtension> value) {
    std::lock_guard<std::mutex> lock(mutex_);
    value_ = std::move(value);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<RtpExtension> value_;
};

struct RecorderCore {
  RecorderCore(const RecorderOptions& opts, Model m);

  // Index of a channel by key ("CH1", "ip_ch2", any letter case) or -1.
  int ChannelIndex(const std::string& key) const;

  bool SetChannelState(const std::string& channel, const ChannelChange& change);
  bool SetInputState(int input, bool active);
  bool SetOutputState(int output, bool active);
  void SetPlaybackState(bool active);
  void NotifyAll();  // wakes held polls and stalls, for a fault change or stop

  void Verbose(const std::string& line) const;

  const RecorderOptions options;
  const Model model;
  std::mutex mutex;
  std::condition_variable changed;
  DeviceState state;
  EventJournal journal;
  std::chrono::milliseconds eventHold;
  bool stopping = false;
  int heldPolls = 0;  // event polls waiting for a change

  SessionTable sessions;
  HttpAuthenticator auth;
  FaultTable faults;
  RequestLog log;
  std::atomic<uint16_t> httpPort{0};
  std::atomic<uint16_t> rtspPort{0};
  std::atomic<RtspService*> rtsp{nullptr};
  const std::shared_ptr<RtpExtensionSlot> rtpExtension = std::make_shared<RtpExtensionSlot>();
  const std::shared_ptr<RtspStalls> rtspStalls =
      std::make_shared<RtspStalls>(model.channels.size());
  // Set before the recorder starts when it replays a capture; null otherwise.
  std::shared_ptr<Replay> replay;

 private:
  void RecordLocked(EventJournal::Kind kind, Json::Value element);
};

}  // namespace sim
