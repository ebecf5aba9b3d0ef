/*
 * Runs CKSEventHandler against a local scripted recorder and checks what it sends and what the
 * connected hosts receive. Connections to the same address, port and user share one item, whose
 * thread sends a heartbeat, polls, decodes the answer and reports to each registered connection
 * before polling again. Tests queue answers, register connections and wait for one poll more than
 * the answers queued, since that further poll shows the last pass is over. The handler's state is
 * static, so connections must be removed before their objects are destroyed and before the next
 * test starts.
 */
#include "events/ks_event_handler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../component/debug_log_capture.h"
#include "events_test_support.h"
#include "fixture/recorder_fixture.h"
#include "host/nor_kestrion_object.h"

namespace {

constexpr const char* kCheck = "/API/Event/Check";
constexpr const char* kHeartbeat = "/API/Login/Heartbeat";
// Upper limit for a single wait. A condition that does not come true fails the test instead of
// hanging it.
constexpr uint32_t kWaitMs = 15000;

using Clock = std::chrono::steady_clock;

fixture::Answer Body(std::string body) {
  fixture::Answer a;
  a.body = std::move(body);
  return a;
}

// A request that gets no answer, which keeps the polling thread waiting until the poll is aborted.
fixture::Answer Held() {
  fixture::Answer a;
  a.mode = fixture::Answer::Mode::kNoAnswer;
  return a;
}

std::string Motion(const char* channel, bool on) {
  return std::string("[{\"time\":\"07/04/2023 13:05:09\",\"channel_alarm\":[{\"channel\":\"") +
         channel + "\",\"motion_alarm\":" + (on ? "true" : "false") + "}]}]";
}

// Keeps order and duplicates, so a comparison checks the sequence of reports and not just which
// types occurred.
std::vector<uint32_t> TypesOf(const std::vector<ReceivedRecord>& records) {
  std::vector<uint32_t> out;
  for (const ReceivedRecord& r : records) out.push_back(r.type);
  return out;
}

// The recorder holds every poll that has no scripted answer, as a real one
// holds its long-poll while nothing changes.
class HandlerTest : public testing::Test {
 protected:
  // Kept behind a unique_ptr in connections_, so the host address given to SetCallbackCtrl and the
  // references returned by Add stay valid when the vector grows.
  struct Connection {
    std::unique_ptr<CKestrionCore> core = std::make_unique<CKestrionCore>();
    RecordingCallbackCtrl host;
  };

  void SetUp() override {
    recorder_.SetAnswer(kHeartbeat, Body("{\"result\":\"success\"}"));
    recorder_.SetAnswer(kCheck, Held());
  }
  // RemoveConnection also runs for connections that were not registered, where it only logs. It
  // must come before clear(), because the polling thread could otherwise still use a destroyed
  // core or host. The item count is shared by the whole process, so anything left over would
  // disturb the next test.
  void TearDown() override {
    for (auto& c : connections_) CKSEventHandler::RemoveConnection(c->core.get());
    connections_.clear();
    EXPECT_EQ(CKSEventHandler::ItemCount(), 0u);
    recorder_.Stop();
  }

  // Port 1 is a placeholder replaced by the port of recorder_, while another port is kept as
  // given. The setup is passed by value, so the caller's copy still holds the placeholder and can
  // be reused for the next connection. The host object is set before registration.
  Connection& Add(CoreSetup setup, bool registerIt = true, bool withHost = true) {
    if (setup.port == 1) setup.port = recorder_.port();
    auto c = std::make_unique<Connection>();
    KSEventsTestAccess::Prepare(*c->core, setup);
    if (withHost) c->core->MainObject()->SetCallbackCtrl(&c->host);
    if (registerIt) {
      EXPECT_EQ(CKSEventHandler::AddConnection(c->core.get()), 1);
    }
    connections_.push_back(std::move(c));
    return *connections_.back();
  }

  void Register(Connection& c) { EXPECT_EQ(CKSEventHandler::AddConnection(c.core.get()), 1); }

  // Unregisters first, then destroys the connection, so the caller's reference is dangling
  // afterwards. The loop returns right after erase because the iterator is no longer valid.
  void Remove(Connection& c) {
    CKSEventHandler::RemoveConnection(c.core.get());
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
      if (it->get() == &c) {
        connections_.erase(it);
        return;
      }
    }
  }

  // A first connection whose held poll keeps the thread waiting while the
  // test registers the others; removing it aborts that poll, and after the
  // recovery pause the scripted answers reach everyone registered by then.
  // Connections made before it get no forced state when their host object
  // is set, since no item exists yet.
  void AddStarter() {
    // Address, port and user keep their defaults, so the starter shares an item with the other
    // default connections. Its channel lies away from those named in the answers.
    CoreSetup s;
    s.channel = 200;
    s.cookie = L"starter";
    starter_ = &Add(s, true, false);
  }
  // The order matters. The starter's poll must already be held before answers are queued, or it
  // would take the first one itself. Removing the starter then frees the thread for the scripted
  // answers. The pointer is cleared because Remove destroys the object.
  void Begin(const std::vector<std::string>& answers) {
    ASSERT_TRUE(WaitForPolls(1));
    for (const std::string& a : answers) recorder_.QueueAnswer(kCheck, Body(a));
    Remove(*starter_);
    starter_ = nullptr;
  }

  // Counts polls received since the recorder started, including held ones. Heartbeats also wake
  // the wait, so the poll count is checked again after each wakeup, and the short timeout keeps
  // the deadline effective.
  bool WaitForPolls(size_t n) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (recorder_.RequestsTo(kCheck).size() < n) {
      if (Clock::now() >= deadline) return false;
      recorder_.WaitForRequests(recorder_.Requests().size() + 1, 100);
    }
    return true;
  }

  static bool WaitForLog(const DebugLogCapture& log, const std::string& text) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!log.Contains(text)) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  fixture::RecorderFixture recorder_;
  std::vector<std::unique_ptr<Connection>> connections_;
  // Points into connections_ and is valid only between AddStarter and Begin.
  Connection* starter_ = nullptr;
};

TEST_F(HandlerTest, CursorTravelsFromAnswerToNextPoll) {
  recorder_.QueueAnswer(kCheck, Body(EventAnswer(5, 17, 2)));
  Add(CoreSetup{});
  // The first poll gets the queued answer and the second is held, so two polls are enough to see
  // the cursor carried over.
  ASSERT_TRUE(WaitForPolls(2));
  const auto polls = recorder_.RequestsTo(kCheck);
  EXPECT_EQ(polls[0].body, "");
  EXPECT_EQ(polls[0].Header("Content-Length").value_or(""), "0");
  EXPECT_EQ(polls[1].body, "{\"data\": {\"reader_id\":5, \"sequence\":17, \"lap_number\":2}}");
  EXPECT_EQ(polls[1].requestLine, "POST /API/Event/Check HTTP/1.0");
  EXPECT_EQ(polls[1].Header("Cookie").value_or(""), "cookie");
  EXPECT_EQ(polls[1].Header("X-csrftoken").value_or(""), "tok");
  // One heartbeat before every poll.
  const auto all = recorder_.Requests();
  // Two rounds of heartbeat and poll make four requests. More may follow, so only a minimum is
  // required.
  ASSERT_GE(all.size(), 4u);
  EXPECT_EQ(all[0].target, kHeartbeat);
  EXPECT_EQ(all[1].target, kCheck);
  EXPECT_EQ(all[2].target, kHeartbeat);
  EXPECT_EQ(all[3].target, kCheck);
}

// The answers are, in order, good, refused with status 500, good and undecodable, and the fifth
// poll is held. A failure of either kind discards the cursor, so polls three and five have empty
// bodies while two and four carry the cursor of the answer before them.
TEST_F(HandlerTest, FailedPassPausesAndStartsAgainFromAnEmptyCursor) {
  fixture::Answer refused;
  refused.status = 500;
  recorder_.QueueAnswer(kCheck, Body(EventAnswer(5, 17, 2)));
  recorder_.QueueAnswer(kCheck, refused);
  recorder_.QueueAnswer(kCheck, Body(EventAnswer(6, 1, 0)));
  recorder_.QueueAnswer(kCheck, Body("{\"result\":\"success\",\"data\":{\"reader_id\":\"x\"}}"));
  Connection& c = Add(CoreSetup{}, false);
  // Holding the thread inside the first report lets the clock start before the second poll, the
  // one that is refused.
  c.host.BlockAt(cbInfo::kTypeRecordingMap, 1);
  Register(c);
  ASSERT_TRUE(c.host.WaitBlocked(kWaitMs));  // first answer in hand, second poll not sent
  const auto before = Clock::now();
  c.host.Unblock();
  ASSERT_TRUE(WaitForPolls(3));
  // Between Unblock and the third poll lies the pause after the refused poll, so the elapsed time
  // cannot be shorter than it.
  EXPECT_GE(Clock::now() - before, std::chrono::milliseconds(CKSEventHandler::kPauseMs));
  ASSERT_TRUE(WaitForPolls(5));
  const auto polls = recorder_.RequestsTo(kCheck);
  EXPECT_EQ(polls[1].body, "{\"data\": {\"reader_id\":5, \"sequence\":17, \"lap_number\":2}}");
  EXPECT_EQ(polls[2].body, "");  // after the refused poll
  EXPECT_EQ(polls[3].body, "{\"data\": {\"reader_id\":6, \"sequence\":1, \"lap_number\":0}}");
  EXPECT_EQ(polls[4].body, "");  // after the answer that did not decode
}

// Channel and cookie do not take part in the match, so b joins a's item. A different user, port or
// address text each opens a new item, taking the count from 1 to 4.
TEST_F(HandlerTest, ItemsAreSharedByAddressPortAndUser) {
  fixture::RecorderFixture other;
  other.SetAnswer(kHeartbeat, Body("{\"result\":\"success\"}"));
  other.SetAnswer(kCheck, Held());
  CoreSetup a;
  a.cookie = L"a";
  Add(a);
  CoreSetup b = a;
  b.channel = 1;
  b.cookie = L"b";
  Add(b);
  EXPECT_EQ(CKSEventHandler::ItemCount(), 1u);
  CoreSetup c = a;
  c.user = "operator";
  c.cookie = L"c";
  Add(c);
  EXPECT_EQ(CKSEventHandler::ItemCount(), 2u);
  CoreSetup d = a;
  d.port = other.port();
  d.cookie = L"d";
  Add(d);
  EXPECT_EQ(CKSEventHandler::ItemCount(), 3u);
  CoreSetup e = a;
  e.address = "localhost";  // the same recorder by another name is another item
  e.cookie = L"e";
  Add(e);
  EXPECT_EQ(CKSEventHandler::ItemCount(), 4u);

  ASSERT_TRUE(WaitForPolls(3));
  // Two requests are the heartbeat and the poll of connection d.
  ASSERT_TRUE(other.WaitForRequests(2, kWaitMs));
  // The items poll on their own threads, so the arrival order is not fixed and a set is compared.
  std::set<std::string> cookies;
  for (const auto& poll : recorder_.RequestsTo(kCheck)) {
    cookies.insert(poll.Header("Cookie").value_or(""));
  }
  EXPECT_EQ(cookies, (std::set<std::string>{"a", "c", "e"}));  // b shares a's poll
  EXPECT_EQ(other.RequestsTo(kCheck).at(0).Header("Cookie").value_or(""), "d");
  while (!connections_.empty()) Remove(*connections_.back());
  // This recorder is local and is gone before TearDown runs, so the connections, d among them, are
  // removed before it stops.
  other.Stop();
}

// A core that is not connected, or is being released, is refused with 0 and creates no item.
// Adding a registered core again returns 1 but only logs.
TEST_F(HandlerTest, AddConnectionRules) {
  DebugLogCapture log;
  Connection& core = Add(CoreSetup{}, false);
  KSEventsTestAccess::SetConnected(*core.core, false);
  EXPECT_EQ(CKSEventHandler::AddConnection(core.core.get()), 0);
  KSEventsTestAccess::SetConnected(*core.core, true);
  KSEventsTestAccess::SetReleasing(*core.core, true);
  EXPECT_EQ(CKSEventHandler::AddConnection(core.core.get()), 0);
  EXPECT_EQ(CKSEventHandler::ItemCount(), 0u);
  // Both refusals write the same line, hence two.
  EXPECT_EQ(log.Count("CKSEventHandler::AddConnection m_bConnect=FALSE || m_bReleaseCore return"),
            2u);
  KSEventsTestAccess::SetReleasing(*core.core, false);

  recorder_.QueueAnswer(kCheck, Body(EventAnswer(1, 1, 0, Motion("CH1", true))));
  EXPECT_EQ(CKSEventHandler::AddConnection(core.core.get()), 1);
  EXPECT_EQ(CKSEventHandler::AddConnection(core.core.get()), 1);
  EXPECT_EQ(log.Count(">>VARUvuzEzu<< CKSEventHandler::AddConnection (core already exist)\n"), 1u);
  ASSERT_TRUE(WaitForPolls(2));
  // A second entry for the core would have received the motion as well, giving two records.
  EXPECT_EQ(core.host.RecordsOf(cbInfo::kTypeMotion).size(), 1u);  // one entry, one report
}

TEST_F(HandlerTest, OnePollPerRecorderServesEveryConnection) {
  constexpr int kConnections = 32;
  for (int i = 0; i < kConnections; ++i) {
    CoreSetup s;
    s.index = i;
    // Connections with an odd index serve camera 1, which is CH2, so 16 of the 32 should see the
    // motion.
    s.channel = i % 2;  // half of them serve CH2
    Add(s, false);
  }
  AddStarter();
  // Registration happens while the starter's poll is held, so the first scripted answer already
  // reaches all 32.
  for (auto& c : connections_) {
    if (c.get() != starter_) Register(*c);
  }
  // The second answer repeats the motion under a new sequence number. The state is unchanged, so
  // it must not produce a second report.
  Begin({EventAnswer(1, 1, 0, Motion("CH2", true)), EventAnswer(1, 2, 0, Motion("CH2", true)),
         EventAnswer(1, 3, 0)});
  // The starter's held poll, three answered ones and a held one; a heartbeat
  // before each.
  ASSERT_TRUE(WaitForPolls(5));
  // The exact number shows that polling does not grow with the number of connections.
  EXPECT_EQ(recorder_.RequestsTo(kCheck).size(), 5u);
  EXPECT_EQ(recorder_.RequestsTo(kHeartbeat).size(), 5u);
  ASSERT_EQ(connections_.size(), static_cast<size_t>(kConnections));
  for (auto& c : connections_) {
    const int32_t channel = c->core->CameraIndex();
    const auto motion = c->host.RecordsOf(cbInfo::kTypeMotion);
    ASSERT_EQ(motion.size(), channel == 1 ? 1u : 0u);
    if (channel == 1) {
      EXPECT_EQ(motion[0].As<MotionEventData>().moving, 1u);
      EXPECT_EQ(motion[0].camera, 1);
    }
    // Every pass sends the recording map to every connection.
    EXPECT_EQ(c->host.RecordsOf(cbInfo::kTypeRecordingMap).size(), 3u);
  }
}

TEST_F(HandlerTest, TwoPassesWithoutChangeSendOnlyTheRecordingMap) {
  const std::string state =
      "[{\"time\":\"07/04/2023 13:05:09\",\"channel_alarm\":[{\"channel\":\"CH1\","
      "\"motion_alarm\":true,\"videoloss\":true,\"record_flag\":{\"i\":\"R\"}}]}]";
  recorder_.QueueAnswer(kCheck, Body(EventAnswer(1, 1, 0, state)));
  recorder_.QueueAnswer(kCheck, Body(EventAnswer(1, 2, 0, state)));
  recorder_.QueueAnswer(kCheck, Body(EventAnswer(1, 3, 0)));
  Connection& c = Add(CoreSetup{});
  ASSERT_TRUE(WaitForPolls(4));
  // In the first pass the recording map comes first, followed by recording state, motion and video
  // loss. The second answer repeats the same state and the third has no list, so each adds only a
  // map.
  EXPECT_EQ(TypesOf(c.host.Records()),
            (std::vector<uint32_t>{cbInfo::kTypeRecordingMap, cbInfo::kTypeRecordingState,
                                   cbInfo::kTypeMotion, cbInfo::kTypeVideoLost,
                                   cbInfo::kTypeRecordingMap, cbInfo::kTypeRecordingMap}));
}

// A connection may bring states of its own to the recorder's first pass (the
// connect reads them), even on channels no answer names: the first pass
// takes the recorder's values for every channel and delivers such a mark
// once; later passes still deliver the answers' changes.
TEST_F(HandlerTest, StatesTheConnectionBroughtAreMergedWholeOnce) {
  recorder_.QueueAnswer(kCheck, Body(EventAnswer(1, 1, 0)));
  recorder_.QueueAnswer(kCheck, Body(EventAnswer(1, 2, 0, Motion("CH1", true))));
  recorder_.QueueAnswer(kCheck, Body(EventAnswer(1, 3, 0)));
  Connection& c = Add(CoreSetup{}, false);
  KSEventsTestAccess::SetPictureMode(*c.core, 1);
  KSCameraState& own = c.core->EventState()[100];
  // The connection claims a video loss on camera 100 that the recorder does not report. The first
  // pass overwrites the value with 0 but keeps the mark, so the host gets one video present report
  // and no video lost.
  own.byVideoLoss = 1;
  own.byVideoLossMark = 1;
  ASSERT_EQ(CKSEventHandler::AddConnection(c.core.get()), 1);
  ASSERT_TRUE(WaitForPolls(4));
  const auto present = c.host.RecordsOf(cbInfo::kTypeVideoPresent);
  ASSERT_EQ(present.size(), 1u);
  EXPECT_EQ(present[0].camera, 100);
  EXPECT_TRUE(c.host.RecordsOf(cbInfo::kTypeVideoLost).empty());
  const auto motion = c.host.RecordsOf(cbInfo::kTypeMotion);
  ASSERT_EQ(motion.size(), 1u);
  EXPECT_EQ(motion[0].camera, 0);
  // The connection's own array has taken over the recorder's value.
  EXPECT_EQ(c.core->EventState()[100].byVideoLoss, 0u);
}

// A motion held back by the mask keeps its mark. The first pass sends nothing, the second sends
// the pending motion although its answer has no change, and the third must not repeat it.
TEST_F(HandlerTest, AMotionKeptBackByTheMaskGoesOutOnceTheMaskAllowsIt) {
  recorder_.QueueAnswer(kCheck, Body(EventAnswer(1, 1, 0, Motion("CH1", true))));
  recorder_.QueueAnswer(kCheck, Body(EventAnswer(1, 2, 0)));
  recorder_.QueueAnswer(kCheck, Body(EventAnswer(1, 3, 0)));
  Connection& c = Add(CoreSetup{}, false);
  KSEventsTestAccess::SetEventBitMask(*c.core, 0);
  // Within a pass the recording map precedes the motion report, so blocking at the second map
  // allows the mask to be opened in time for the second pass.
  c.host.BlockAt(cbInfo::kTypeRecordingMap, 2);
  ASSERT_EQ(CKSEventHandler::AddConnection(c.core.get()), 1);
  ASSERT_TRUE(c.host.WaitBlocked(kWaitMs));  // second pass, before its motion report
  EXPECT_TRUE(c.host.RecordsOf(cbInfo::kTypeMotion).empty());
  KSEventsTestAccess::SetEventBitMask(*c.core, 0xFFFF);
  c.host.Unblock();
  ASSERT_TRUE(WaitForPolls(4));
  const auto motion = c.host.RecordsOf(cbInfo::kTypeMotion);
  ASSERT_EQ(motion.size(), 1u);
  EXPECT_EQ(motion[0].As<MotionEventData>().moving, 1u);
}

// The trigger value holds inputs in the low 16 bits and outputs in the high 16. Local<-2 sets
// input bit 1, giving 0b10, and Local->2 sets output bit 1, giving 0b10 << 16. The result after
// the third answer is 0x20002.
TEST_F(HandlerTest, InputAndOutputStatesReachEveryConnection) {
  CoreSetup s;
  s.alarmInputs = 4;
  Connection& a = Add(s, false);
  s.channel = 3;
  Connection& b = Add(s, false);
  AddStarter();
  Register(a);
  Register(b);
  Begin(
      {EventAnswer(1, 1, 0,
                   "[{\"time\":\"07/04/2023 13:05:09\",\"channel_alarm\":[{\"channel\":\"CH1\","
                   "\"io_alarm\":true,\"input\":\"Local<-2\"}]}]"),
       EventAnswer(1, 2, 0,
                   "[{\"time\":\"07/04/2023 13:06:00\",\"alarm_out_state\":{\"Local->1\":false}}]"),
       EventAnswer(1, 3, 0,
                   "[{\"time\":\"07/04/2023 13:07:00\",\"system_alarm\":[{\"alarm_out_state\":"
                   "{\"Local->2\":true}}]}]")});
  ASSERT_TRUE(WaitForPolls(5));
  // The input was reported under CH1, yet b on channel 3 gets it too. Input and output changes are
  // not filtered by channel, and the record carries each connection's own camera index.
  for (Connection* c : {&a, &b}) {
    const auto triggers = c->host.RecordsOf(cbInfo::kTypeIOTrigger);
    ASSERT_EQ(triggers.size(), 3u);
    EXPECT_EQ(triggers[0].As<IOTriggerEventData>().trigger, 0b10u);
    EXPECT_EQ(triggers[0].time.wMinute, 5);
    EXPECT_EQ(triggers[0].camera, c->core->CameraIndex());
    // Output names with none active still make a trigger; inputs keep their state.
    EXPECT_EQ(triggers[1].As<IOTriggerEventData>().trigger, 0b10u);
    EXPECT_EQ(triggers[1].time.wMinute, 6);
    EXPECT_EQ(triggers[2].As<IOTriggerEventData>().trigger, (0b10u << 16) | 0b10u);
    EXPECT_EQ(triggers[2].time.wMinute, 7);
  }
}

// The connection registered first gets 1 back but no records, while the later one receives the
// current state at once. A core without a matching item, or a null pointer, gives 0.
TEST_F(HandlerTest, ForceCallbackSendsTheCurrentStateToLaterConnectionsOnly) {
  Connection& first = Add(CoreSetup{}, false);
  CoreSetup s;
  s.channel = 1;
  Connection& second = Add(s, false);
  AddStarter();
  Register(first);
  Register(second);
  Begin({EventAnswer(1, 1, 0, Motion("CH2", true)),
         "{\"result\":\"success\",\"data\":{\"reader_id\":1,\"sequence\":2,\"lap_number\":0,"
         "\"device_playback_status\":true}}"});
  // The starter's poll, two answered ones and a held one make four, so both passes are over and
  // the thread is idle.
  ASSERT_TRUE(WaitForPolls(4));

  // Dropping the records of the normal passes leaves only forced ones to be checked below.
  first.host.Clear();
  second.host.Clear();
  EXPECT_EQ(CKSEventHandler::ForceCallback(first.core.get()), 1);
  EXPECT_TRUE(first.host.Records().empty());

  EXPECT_EQ(CKSEventHandler::ForceCallback(second.core.get()), 1);
  // The forced state includes an I/O trigger even though no input or output has changed, and the
  // playback status that came with the second answer.
  EXPECT_EQ(
      TypesOf(second.host.Records()),
      (std::vector<uint32_t>{cbInfo::kTypeRecordingMap, cbInfo::kTypeRecordingState,
                             cbInfo::kTypeMotion, cbInfo::kTypeIOTrigger, cbInfo::kTypePlayback}));
  const auto motion = second.host.RecordsOf(cbInfo::kTypeMotion);
  EXPECT_EQ(motion[0].As<MotionEventData>().moving, 1u);
  EXPECT_EQ(motion[0].time.wYear, 2023);
  // No I/O change yet: the zero time does not convert.
  EXPECT_EQ(second.host.RecordsOf(cbInfo::kTypeIOTrigger)[0].As<IOTriggerEventData>().time.seconds,
            -1);
  EXPECT_EQ(second.host.RecordsOf(cbInfo::kTypePlayback)[0].As<PlaybackEventData>().state, 1u);

  // The host's setter sends the same.
  second.host.Clear();
  second.core->MainObject()->SetCallbackCtrl(&second.host);
  EXPECT_EQ(second.host.Records().size(), 5u);

  second.host.Clear();
  EXPECT_EQ(CKSEventHandler::ForceCallbackIO(second.core.get()), 1);
  EXPECT_EQ(TypesOf(second.host.Records()), (std::vector<uint32_t>{cbInfo::kTypeIOTrigger}));

  CoreSetup other;
  // No connection with this user is registered, so no item matches it.
  other.user = "nobody";
  Connection& stranger = Add(other, false);
  EXPECT_EQ(CKSEventHandler::ForceCallback(stranger.core.get()), 0);
  EXPECT_EQ(CKSEventHandler::ForceCallbackIO(stranger.core.get()), 0);
  EXPECT_EQ(CKSEventHandler::ForceCallback(nullptr), 0);
  EXPECT_EQ(CKSEventHandler::ForceCallbackIO(nullptr), 0);
}

// The second connection has no callback object, so the recording report of the first pass stays
// pending. The second answer names CH1 without record_flag, which clears the mark. The third pass
// then runs with a callback object in place and would deliver the report if it were still pending.
TEST_F(HandlerTest, AnEntryWithoutRecordFlagCancelsAPendingRecordingReport) {
  CoreSetup s;
  // On channel 200 the first connection is untouched by the CH1 entries. It only serves to hold
  // the third pass.
  s.channel = 200;
  Connection& first = Add(s, false);
  Connection& second = Add(CoreSetup{}, false, false);  // no callback-control object yet
  AddStarter();
  Register(first);
  Register(second);
  first.host.BlockAt(cbInfo::kTypeRecordingMap, 3);  // third pass, before the second's reports
  Begin({EventAnswer(1, 1, 0,
                     "[{\"time\":\"07/04/2023 13:05:09\",\"channel_alarm\":[{\"channel\":\"CH1\","
                     "\"record_flag\":{\"i\":\"R\"}}]}]"),
         EventAnswer(
             1, 2, 0,
             "[{\"time\":\"07/04/2023 13:05:10\",\"channel_alarm\":[{\"channel\":\"CH1\"}]}]"),
         EventAnswer(1, 3, 0)});
  ASSERT_TRUE(first.host.WaitBlocked(kWaitMs));
  // The host's setter stores the object, then waits for the pass to end
  // before it sends the forced state.
  std::thread setter([&] { second.core->MainObject()->SetCallbackCtrl(&second.host); });
  const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
  // The pass may continue only once the object is stored, otherwise the second connection would
  // still be without one and the test would prove nothing.
  while (second.core->MainObject()->CallbackCtrl() != &second.host && Clock::now() < deadline) {
    std::this_thread::yield();
  }
  // This must precede the join, since the setter waits for the pass that the blocked host is
  // holding up.
  first.host.Unblock();
  setter.join();
  ASSERT_TRUE(WaitForPolls(5));
  // Only the forced record: the cancelled report is not delivered late.
  EXPECT_EQ(second.host.RecordsOf(cbInfo::kTypeRecordingState).size(), 1u);
}

TEST_F(HandlerTest, AForcedRecordingStateSpendsTheConnectionsOwnMark) {
  Connection& first = Add(CoreSetup{}, false);
  CoreSetup s;
  s.channel = 1;
  Connection& second = Add(s, false);
  Register(first);
  Register(second);
  {
    // The marks are set under the state lock because the polling thread uses the same array. The
    // block releases it before ForceCallback is called.
    std::lock_guard<std::recursive_mutex> guard(second.core->EventStateLock());
    second.core->EventState()[1].byRecordingMark = 1;
    second.core->EventState()[1].byMotionMark = 1;
  }
  DebugLogCapture log;
  // The poll is held with no answer, so no pass runs in between and only the forced call can use
  // up the marks.
  second.host.Clear();
  ASSERT_EQ(CKSEventHandler::ForceCallback(second.core.get()), 1);
  EXPECT_EQ(second.host.RecordsOf(cbInfo::kTypeRecordingState).size(), 1u);
  std::lock_guard<std::recursive_mutex> guard(second.core->EventStateLock());
  EXPECT_EQ(second.core->EventState()[1].byRecordingMark, 0);
  EXPECT_EQ(second.core->EventState()[1].byMotionMark, 1);  // forced motion leaves it
  EXPECT_EQ(log.Count(">>NorIPCamKestrion<< AF CallbackIsRecording Set bCbbIsRecording false"), 1u);
}

// The first connection registered lends its cookie to the poll. When it is removed the held poll
// is aborted, and the next one uses b's cookie and starts with an empty cursor.
TEST_F(HandlerTest, RemovingTheEventCoreAbortsThePollAndHandsOverItsToken) {
  CoreSetup a;
  a.cookie = L"a";
  Connection& first = Add(a);
  CoreSetup b = a;
  b.cookie = L"b";
  Add(b);
  ASSERT_TRUE(WaitForPolls(1));
  Remove(first);
  ASSERT_TRUE(WaitForPolls(2));
  const auto polls = recorder_.RequestsTo(kCheck);
  EXPECT_EQ(polls[0].Header("Cookie").value_or(""), "a");
  EXPECT_EQ(polls[1].Header("Cookie").value_or(""), "b");
  EXPECT_EQ(polls[1].body, "");
}

// Removal must be quick in both states the thread can be waiting in: inside a held poll, and in
// the pause after a failed one.
TEST_F(HandlerTest, RemovingTheLastCoreEndsTheThreadWithinTheBound) {
  const auto bound = std::chrono::milliseconds(CKSEventHandler::kStopWaitMs);
  Connection& polling = Add(CoreSetup{});
  ASSERT_TRUE(WaitForPolls(1));  // held by the recorder
  auto start = Clock::now();
  Remove(polling);
  EXPECT_LT(Clock::now() - start, bound);
  EXPECT_EQ(CKSEventHandler::ItemCount(), 0u);

  // A recorder that refuses every poll keeps the thread in its pauses.
  DebugLogCapture log;
  fixture::Answer refused;
  refused.status = 500;
  // Replaces the default answer, so each later poll is refused rather than held.
  recorder_.SetAnswer(kCheck, refused);
  Connection& waiting = Add(CoreSetup{});
  // The logged failure shows that a poll has been refused, so the removal that follows meets a
  // thread on its way through the recovery pause.
  ASSERT_TRUE(WaitForLog(log, ">>VARUvuzEzu<< http request excep error (Event Polling)\n"));
  start = Clock::now();
  Remove(waiting);
  EXPECT_LT(Clock::now() - start, bound);
  EXPECT_EQ(CKSEventHandler::ItemCount(), 0u);
}

// There are two separate failures. The unknown user has no item at all, while the sibling matches
// an existing item but was not registered in it. Neither may disturb the registered connection, so
// one item remains.
TEST_F(HandlerTest, RemovalLookupFailuresAreLogged) {
  DebugLogCapture log;
  Add(CoreSetup{});
  CoreSetup stranger;
  stranger.user = "x";
  Connection& unknown = Add(stranger, false);
  Connection& sibling = Add(CoreSetup{}, false);
  CKSEventHandler::RemoveConnection(unknown.core.get());
  CKSEventHandler::RemoveConnection(sibling.core.get());
  EXPECT_TRUE(log.Contains(
      ">>VARUvuzEzu<< CKSEventHandler::RemoveConnection failed (cannot find event list item)\n"));
  EXPECT_TRUE(log.Contains(">>VARUvuzEzu<< CKSEventHandler::RemoveConnection (core not exist)\n"));
  EXPECT_EQ(CKSEventHandler::ItemCount(), 1u);
}

TEST_F(HandlerTest, AReleasingEventCoreDoesNotEndTheThreadForTheOthers) {
  DebugLogCapture log;
  CoreSetup s;
  s.cookie = L"a";
  Connection& first = Add(s, false);
  s.cookie = L"b";
  Connection& second = Add(s, false);
  AddStarter();
  Register(first);
  Register(second);
  // Blocking inside the second host's report stops the thread in mid-pass, so the releasing flag
  // on first is set before the thread goes on to its next poll.
  second.host.BlockAt(cbInfo::kTypeRecordingMap, 1);
  Begin({EventAnswer(1, 1, 0)});
  ASSERT_TRUE(second.host.WaitBlocked(kWaitMs));  // the pass served by first
  KSEventsTestAccess::SetReleasing(*first.core, true);
  second.host.Unblock();
  // The thread leaves its polling on account of first, but the item stays because second is still
  // registered.
  ASSERT_TRUE(WaitForLog(log, "event thread pCore->m_bReleaseCore EXIT"));
  // Counted after the exit was logged, so a further poll can only come from polling that resumed
  // once first was removed.
  const size_t before = recorder_.RequestsTo(kCheck).size();
  Remove(first);
  ASSERT_TRUE(WaitForPolls(before + 1));
  EXPECT_EQ(recorder_.RequestsTo(kCheck).back().Header("Cookie").value_or(""), "b");
  EXPECT_EQ(CKSEventHandler::ItemCount(), 1u);
}

}  // namespace
