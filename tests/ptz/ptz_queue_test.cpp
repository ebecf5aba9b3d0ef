// The PTZ queue and worker against a scripted recorder: order, stop
// pairing across drains, the full queue, release while draining, bad answers.
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "debug_log_capture.h"
#include "ipcamx/ptz_records.h"
#include "ptz/ks_ptz.h"
#include "recorder_fixture.h"

namespace {

using namespace std::chrono_literals;

const std::string kPath = "/API/PreviewChannel/PTZ/Control";

struct Sent {
  std::string cmd, state;
  int preset = 0;
};

// An empty body does not parse and leaves root null, and jsoncpp reads missing members of a null
// value as "" and 0. Requests without a command therefore decode to an all-empty Sent instead of
// failing.
Sent Decode(const std::string& body) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  reader->parse(body.data(), body.data() + body.size(), &root, &errors);
  const Json::Value& data = root["data"];
  return {data["cmd"].asString(), data["state"].asString(), data["preset_point_no"].asInt()};
}

PTZAction Action(int8_t code, uint8_t parameter = 0) {
  return PTZAction{0, code, parameter};
}

class PtzQueueTest : public testing::Test {
 protected:
  // The standing answer is in place before Init and the token, so the worker finds a ready
  // recorder from the first queued action. Digest login means a request may first be challenged
  // and then repeated with credentials.
  void SetUp() override {
    recorder.RequireAuth("", fixture::AuthScheme::kDigest, "admin", "secret");
    fixture::Answer ok;
    ok.body = R"({"result":"success"})";
    recorder.SetAnswer(kPath, ok);
    ptz.Init(L"127.0.0.1", L"admin", L"secret", recorder.port(), 0);
    ptz.SetToken(L"tok-1", L"session=abc");
  }

  bool Queue(int8_t code, uint8_t parameter = 0) {
    const PTZAction a = Action(code, parameter);
    return ptz.PTZAction(&a, "CH2");
  }

  // Bodies of the answered requests, in arrival order.
  std::vector<Sent> Received() {
    std::vector<Sent> out;
    for (const fixture::Request& r : recorder.RequestsTo(kPath)) {
      // Challenged attempts are left out, otherwise one action could count twice.
      if (!r.challenged) out.push_back(Decode(r.body));
    }
    return out;
  }

  // Polls in steps: waits up to 50 ms for one more request than seen so far, then counts the
  // answered ones again. Gives up after 10 seconds, and returns true as well when more than count
  // have arrived.
  bool WaitAnswered(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (Received().size() < count) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      recorder.WaitForRequests(recorder.Requests().size() + 1, 50);
    }
    return true;
  }

  DebugLogCapture log;
  fixture::RecorderFixture recorder;
  // Declared last so it is destroyed first, while the recorder and the log capture its worker may
  // still use exist.
  CKSPTZ ptz;
};

TEST_F(PtzQueueTest, ActionsGoOutInOrderPairedWithThePreviousActionAcrossDrains) {
  ASSERT_TRUE(Queue(1));
  ASSERT_TRUE(WaitAnswered(1));
  ASSERT_TRUE(Queue(2));  // a drain of its own: the stop still names the down start
  ASSERT_TRUE(WaitAnswered(2));

  const auto burstStart = std::chrono::steady_clock::now();
  // Traced with the previous code: 1 starts Down; 5 after 1 is no pair, so Right; 2 after 5 falls
  // back to Up; 20 has no command and goes out empty; 2 after 20 is Up again; 32 calls a preset.
  for (int8_t code : {1, 5, 2, 20, 2, 32}) ASSERT_TRUE(Queue(code));
  ASSERT_TRUE(Queue(28, 1));
  ASSERT_TRUE(WaitAnswered(9));
  const auto burst = std::chrono::steady_clock::now() - burstStart;
  // The burst is seven actions, six codes here plus the cruise, so there are six gaps between
  // them, each at least the pacing time.
  EXPECT_GE(burst, 6 * std::chrono::milliseconds(CKSPTZ::kPacingMs));

  const std::vector<Sent> sent = Received();
  ASSERT_EQ(sent.size(), 9u);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Ptz_Cmd_Down", "Start"}, {"Ptz_Cmd_Down", "Stop"},   {"Ptz_Cmd_Down", "Start"},
      {"Ptz_Cmd_Right", "Stop"}, {"Ptz_Cmd_Up", "Stop"},     {"", ""},
      {"Ptz_Cmd_Up", "Stop"},    {"Ptz_Cmd_CallPreset", ""}, {"Ptz_Cmd_Cruise", "Start"}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(sent[i].cmd, expected[i].first) << i;
    EXPECT_EQ(sent[i].state, expected[i].second) << i;
  }
  EXPECT_EQ(sent[7].preset, 256);  // preset 0 is the recorder's 256

  std::vector<fixture::Request> requests;
  for (const fixture::Request& r : recorder.RequestsTo(kPath)) {
    if (!r.challenged) requests.push_back(r);
  }
  // Index 5 is code 20, after the two single actions and 1, 5, 2. It has no body, yet must carry
  // the same request line and headers as the others.
  const fixture::Request& empty = requests[5];
  EXPECT_TRUE(empty.body.empty());
  for (const fixture::Request& r : requests) {
    EXPECT_EQ(r.requestLine, "POST " + kPath + " HTTP/1.0");
    EXPECT_EQ(r.Header("X-csrftoken").value_or(""), "tok-1");
    EXPECT_EQ(r.Header("Cookie").value_or(""), "session=abc");
    EXPECT_EQ(r.Header("Content-Type").value_or(""), "application/json");
    EXPECT_EQ(r.Header("User-Agent").value_or(""), "Aurelcast_1");
  }
  EXPECT_TRUE(
      log.Contains("CKSPTZ::DoAction responseCode(200) response({\"result\":\"success\"})"));
  EXPECT_TRUE(log.Contains("CKSPTZ::PTZAction nAction(28), nParam(1:0x1) czToken(CH2)"));
}

TEST_F(PtzQueueTest, SeventeenthWaitingActionIsRefusedAndAStalledRequestIsCutAtTheBound) {
  fixture::Answer stall;
  stall.mode = fixture::Answer::Mode::kNoAnswer;
  recorder.QueueAnswer(kPath, stall);
  ASSERT_TRUE(Queue(0));
  // The worker now holds the first action in a request that is never answered.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Waits until the authenticated attempt has arrived. By then the worker has taken the first
  // action off the queue; otherwise it would still fill a slot and one of the following kQueueSize
  // calls would be refused.
  while (recorder.RequestsTo(kPath).empty() || recorder.RequestsTo(kPath).back().challenged) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    recorder.WaitForRequests(recorder.Requests().size() + 1, 50);
  }
  for (int i = 0; i < CKSPTZ::kQueueSize; ++i) EXPECT_TRUE(Queue(3)) << i;
  EXPECT_FALSE(Queue(4));
  EXPECT_TRUE(log.Contains("CKSPTZ::PTZAction queue full, nAction(4) dropped"));

  const auto stopStart = std::chrono::steady_clock::now();
  // The request never gets an answer, so Stop can only succeed by cutting it off. The 5 second
  // check is loose on purpose to allow for slow machines while still showing that the wait is
  // bounded.
  EXPECT_TRUE(ptz.Stop(200));
  EXPECT_LT(std::chrono::steady_clock::now() - stopStart, 5s);
  EXPECT_FALSE(Queue(0));
}

TEST_F(PtzQueueTest, ReleaseDuringADrainStillSendsWhatItHolds) {
  fixture::Answer slow;
  slow.body = R"({"result":"success"})";
  // Four answers at 40 ms each keep the drain busy for at least 160 ms, so the Stop after the
  // first request falls in the middle of it.
  slow.delayMs = 40;
  recorder.SetAnswer(kPath, slow);
  for (int8_t code : {0, 2, 3, 5}) ASSERT_TRUE(Queue(code));
  ASSERT_TRUE(recorder.WaitForRequests(1, 5000));
  // The bound is far longer than the drain needs, so all four held actions go out before Stop
  // returns. Only new ones are refused afterwards.
  EXPECT_TRUE(ptz.Stop(20000));
  EXPECT_EQ(Received().size(), 4u);
  EXPECT_FALSE(Queue(0));
  EXPECT_TRUE(log.Contains("CKSPTZ::PTZAction nAction(0), nParam(0:0x0) czToken(CH2)"));
}

TEST_F(PtzQueueTest, ErrorAnswersLongBodiesAndResetsAreOnlyLogged) {
  fixture::Answer error;
  error.status = 500;
  error.body = std::string(8000, 'x');
  // The two queued answers serve the first two actions in order, and the third gets the standing
  // success answer from SetUp.
  recorder.QueueAnswer(kPath, error);
  fixture::Answer reset;
  reset.mode = fixture::Answer::Mode::kReset;
  recorder.QueueAnswer(kPath, reset);
  for (int8_t code : {0, 1, 3}) ASSERT_TRUE(Queue(code));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Watches the log rather than the request count, since the line is written only after the answer
  // has been read. The success line belongs to the last action, so both failures are over by then.
  while (!log.Contains("responseCode(200)")) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    recorder.WaitForRequests(recorder.Requests().size() + 1, 50);
  }
  EXPECT_EQ(log.Count("responseCode(500) response(xxxx"), 1u);
  EXPECT_EQ(log.Count("CKSPTZ::DoAction responseCode("), 2u);  // the reset one is silent
  const std::vector<Sent> sent = Received();
  // Three actions give exactly three requests, so neither the error status nor the reset caused a
  // resend, and the worker went on to the third.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].cmd, "Ptz_Cmd_Left");
}

TEST(PtzLifecycleTest, ActionsBeforeInitAreRefusedAndInitRunsOnce) {
  CKSPTZ ptz;
  const PTZAction a = Action(0);
  EXPECT_FALSE(ptz.PTZAction(&a, "CH1"));
  // Nothing has to listen on port 1, because no action is accepted in this test and so no request
  // is made.
  EXPECT_TRUE(ptz.Init(L"127.0.0.1", L"u", L"p", 1, 0));
  EXPECT_TRUE(ptz.Initialised());
  // A second Init also returns true, and a single Stop is enough to end the initialised state.
  EXPECT_TRUE(ptz.Init(L"127.0.0.1", L"u", L"p", 1, 0));
  EXPECT_TRUE(ptz.Stop(5000));
  EXPECT_FALSE(ptz.Initialised());
}

}  // namespace
