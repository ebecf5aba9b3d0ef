// The event path end to end against the recorder simulator: real login,
// device and stream queries, the simulator's long-poll and injected changes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "events/ks_event_handler.h"
#include "events_test_support.h"
#include "host/nor_kestrion_object.h"
#include "recorder_sim/recorder_sim.h"

namespace {

// An upper limit for one wait; a wait ends as soon as its condition holds.
constexpr uint32_t kWaitMs = 15000;
constexpr char kUser[] = "admin";
constexpr char kPassword[] = "sim-pass";

// The core keeps a pointer to host and the event handler one to core, so a Connection lives on the
// heap and is not moved.
struct Connection {
  std::unique_ptr<CKestrionCore> core = std::make_unique<CKestrionCore>();
  RecordingCallbackCtrl host;
};

// A negative camera matches records of every channel.
size_t Count(const std::vector<ReceivedRecord>& records, uint32_t type, int32_t camera = -1) {
  size_t n = 0;
  for (const ReceivedRecord& r : records) {
    if (r.type == type && (camera < 0 || r.camera == camera)) ++n;
  }
  return n;
}

class EventsSimTest : public testing::Test {
 protected:
  void SetUp() override {
    sim::RecorderOptions options;
    options.model = "nvr8-dual";
    options.user = kUser;
    options.password = kPassword;
    options.sessionLimit = 64;
    recorder_ = std::make_unique<sim::Recorder>(options);
    recorder_->Start();
  }
  void TearDown() override {
    // The handler was given raw core pointers, so each core leaves it before being destroyed. The
    // item count of 0 then shows that the last removal also dropped the shared item.
    for (auto& c : connections_) CKSEventHandler::RemoveConnection(c->core.get());
    connections_.clear();
    EXPECT_EQ(CKSEventHandler::ItemCount(), 0u);
    recorder_->Stop();
  }

  // Logs in and learns the recorder as the connect sequence does, then joins
  // the event handler for channel (0-based).
  Connection& Connect(int32_t channel, int stream) {
    auto c = std::make_unique<Connection>();
    const int32_t index = static_cast<int32_t>(connections_.size());
    KSEventsTestAccess::PrepareLogin(*c->core, recorder_->httpPort(), kUser, kPassword, index);
    EXPECT_EQ(c->core->Login(), 0);
    EXPECT_EQ(c->core->GetDeviceInfo(), 0);
    EXPECT_TRUE(c->core->GetStreamConfig());
    EXPECT_EQ(c->core->GetChannelInfo(), 0);
    KSEventsTestAccess::SetChannel(*c->core, channel);
    // Channels are 0-based here and 1-based in the token: channel 1 with stream 0 becomes CH2_0.
    KSEventsTestAccess::SetProfileToken(
        *c->core, "CH" + std::to_string(channel + 1) + "_" + std::to_string(stream));
    KSEventsTestAccess::SetConnected(*c->core, true);
    // The callback is attached before the core joins the handler, so that no record of the first
    // pass is missed.
    c->core->MainObject()->SetCallbackCtrl(&c->host);
    EXPECT_EQ(CKSEventHandler::AddConnection(c->core.get()), 1);
    connections_.push_back(std::move(c));
    return *connections_.back();
  }

  // Every connection has seen one more pass than before.
  bool WaitForPass() {
    // A recording map goes out on every pass, even when nothing changed, so its count serves as a
    // pass counter. All counts are taken before the first wait, and each connection has its own
    // time limit.
    std::vector<size_t> before;
    for (auto& c : connections_)
      before.push_back(Count(c->host.Records(), cbInfo::kTypeRecordingMap));
    for (size_t i = 0; i < connections_.size(); ++i) {
      const size_t was = before[i];
      if (!connections_[i]->host.WaitFor(
              [was](const auto& r) { return Count(r, cbInfo::kTypeRecordingMap) > was; },
              kWaitMs)) {
        return false;
      }
    }
    return true;
  }

  std::unique_ptr<sim::Recorder> recorder_;
  std::vector<std::unique_ptr<Connection>> connections_;
};

// Records that report no motion are left out, since a channel may also be reported as still.
size_t MovingRecords(const std::vector<ReceivedRecord>& records, int32_t camera) {
  size_t n = 0;
  for (const ReceivedRecord& r : records) {
    if (r.type == cbInfo::kTypeMotion && r.camera == camera &&
        r.As<MotionEventData>().moving == 1) {
      ++n;
    }
  }
  return n;
}

TEST_F(EventsSimTest, InjectedMotionReachesEveryConnectionOfItsChannelOnce) {
  constexpr int kConnections = 32;
  // Channels 0 to 3 get eight connections each. All 32 log in to the same recorder and are
  // expected to share one handler item.
  for (int i = 0; i < kConnections; ++i) Connect(i % 4, i % 2);
  EXPECT_EQ(CKSEventHandler::ItemCount(), 1u);

  sim::ChannelChange change;
  change.motion = true;
  ASSERT_TRUE(recorder_->SetChannelState("CH2", change));
  for (auto& c : connections_) {
    // CH2 is camera 1 in the 0-based numbering of the records.
    if (c->core->CameraIndex() != 1) continue;
    ASSERT_TRUE(c->host.WaitFor([](const auto& r) { return MovingRecords(r, 1) >= 1; }, kWaitMs));
  }

  // Another change makes another pass; the motion is not sent again.
  sim::ChannelChange loss;
  loss.videoloss = true;
  // CH5 is camera 4, which none of the connections watches, so this change causes a pass without
  // altering the expected motion counts.
  ASSERT_TRUE(recorder_->SetChannelState("CH5", loss));
  ASSERT_TRUE(WaitForPass());
  for (auto& c : connections_) {
    const auto records = c->host.Records();
    EXPECT_EQ(MovingRecords(records, 1), c->core->CameraIndex() == 1 ? 1u : 0u);
    for (const ReceivedRecord& r : records) {
      if (r.type == cbInfo::kTypeMotion && r.As<MotionEventData>().moving == 1) {
        EXPECT_GT(r.time.wYear, 2000);
      }
    }
  }

  // One heartbeat and one poll per pass for all of them; the last poll may
  // still be held, with its heartbeat already answered.
  size_t polls = 0;
  size_t heartbeats = 0;
  for (const sim::LoggedRequest& r : recorder_->requestLog()) {
    if (r.path == "/API/Event/Check") ++polls;
    if (r.path == "/API/Login/Heartbeat") ++heartbeats;
  }
  // The heartbeat of a pass comes before its poll, so heartbeats equal the polls or lead by one:
  // with 2 polls, 2 or 3 heartbeats are accepted.
  EXPECT_GE(polls, 2u);
  EXPECT_LE(polls, heartbeats);
  EXPECT_LE(heartbeats, polls + 1);
}

TEST_F(EventsSimTest, AlarmInputReachesTheHostAsAnIOTrigger) {
  Connection& c = Connect(0, 0);
  // Inputs count from 1, so input 2 is bit 1 of the trigger word.
  ASSERT_TRUE(recorder_->SetInputState(2, true));
  ASSERT_TRUE(c.host.WaitFor(
      [](const auto& r) {
        for (const ReceivedRecord& rec : r) {
          if (rec.type == cbInfo::kTypeIOTrigger &&
              (rec.As<IOTriggerEventData>().trigger & 0b10u)) {
            return true;
          }
        }
        return false;
      },
      kWaitMs));
  // Output 1 is bit 16. Input 2 is still on, so the awaited word holds both: 0x10002.
  ASSERT_TRUE(recorder_->SetOutputState(1, true));
  ASSERT_TRUE(c.host.WaitFor(
      [](const auto& r) {
        for (const ReceivedRecord& rec : r) {
          if (rec.type == cbInfo::kTypeIOTrigger &&
              rec.As<IOTriggerEventData>().trigger == ((1u << 16) | 0b10u)) {
            return true;
          }
        }
        return false;
      },
      kWaitMs));
}

}  // namespace
