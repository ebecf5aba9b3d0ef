// Fault injection per path: status and body, delay, stall, reset, counts, prefixes.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "sim_test_support.h"

namespace {

// Puts faults into a running recorder and checks what a client then sees: the curl result, the
// HTTP status, the body and the time taken. MakeFault builds a fault, AddFault puts it in the
// table, Call requests the one path used throughout, and ClearFaults empties the table and also
// releases requests that are being stalled. Requests that block run on a second thread through
// std::async. Before clearing or stopping, the tests wait until such a request has really reached
// the recorder. The last test restarts a recorder instead of adding faults.
constexpr char kPath[] = "/API/Login/DeviceInfo/Get";

// Fields left empty keep the normal behaviour: a fault with only a body still answers 200, and one
// with only a path does nothing until the caller sets a delay, stall, reset or cut.
sim::Fault MakeFault(const std::string& path, std::optional<int> status = std::nullopt,
                     std::optional<std::string> body = std::nullopt) {
  sim::Fault f;
  f.path = path;
  f.status = status;
  f.body = std::move(body);
  return f;
}

class SimFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder_ = std::make_unique<sim::Recorder>(simtest::Options("dvr4-single"));
    recorder_->Start();
    session_ = simtest::Login(recorder_->httpPort());
    ASSERT_EQ(session_.status, 200);
  }
  // The timeout is the client's own limit. It is what ends a stalled call when nothing on the
  // recorder's side does.
  simtest::HttpReply Call(long timeoutMs = 5000) {
    return simtest::Api(recorder_->httpPort(), session_, kPath, {}, timeoutMs);
  }

  std::unique_ptr<sim::Recorder> recorder_;
  simtest::Session session_;
};

TEST_F(SimFaults, EachKindOfFault) {
  struct Case {
    const char* name;
    sim::Fault fault;
    long timeoutMs;
    int curlCode;      // CURLE_OK when an answer is expected
    long status;       // of that answer
    std::string body;  // expected body; empty: the normal answer
    double atLeastSeconds;
  };
  sim::Fault status = MakeFault(kPath, 500, R"({"result":"error"})");
  sim::Fault bodyOnly = MakeFault(kPath, std::nullopt, "not json");
  sim::Fault delay = MakeFault(kPath);
  delay.delay = std::chrono::milliseconds(300);
  // Copied before the delay is added, so the plain status fault in the table of cases stays
  // undelayed.
  sim::Fault delayedStatus = status;
  delayedStatus.delay = std::chrono::milliseconds(200);
  sim::Fault stall = MakeFault(kPath);
  stall.stall = true;
  sim::Fault reset = MakeFault(kPath);
  reset.reset = true;
  // The trailing star matches every path that starts with "/API/Login/", and kPath is one of them.
  sim::Fault prefix = MakeFault("/API/Login/*", 403, "{}");
  // In the stall row the client gives up after 500 ms, and the lower bound of 0.45 s leaves a
  // little room for timer error. Rows that expect no answer have status 0, which is not compared.
  const Case cases[] = {
      {"status and body", status, 5000, CURLE_OK, 500, R"({"result":"error"})", 0},
      {"body only", bodyOnly, 5000, CURLE_OK, 200, "not json", 0},
      {"delay", delay, 5000, CURLE_OK, 200, "", 0.3},
      {"delayed status", delayedStatus, 5000, CURLE_OK, 500, R"({"result":"error"})", 0.2},
      {"stall", stall, 500, CURLE_OPERATION_TIMEDOUT, 0, "", 0.45},
      {"reset", reset, 5000, CURLE_RECV_ERROR, 0, "", 0},
      {"prefix", prefix, 5000, CURLE_OK, 403, "{}", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These faults have no count and stay until cleared, so each case must clear its own before
    // the next one is added.
    recorder_->AddFault(c.fault);
    const simtest::HttpReply r = Call(c.timeoutMs);
    if (c.curlCode == CURLE_RECV_ERROR) {
      // A reset shows as a receive error, or as nothing received when it came first.
      EXPECT_TRUE(r.curlCode == CURLE_RECV_ERROR || r.curlCode == CURLE_GOT_NOTHING) << r.curlCode;
    } else {
      EXPECT_EQ(r.curlCode, c.curlCode);
    }
    if (c.curlCode == CURLE_OK) {
      EXPECT_EQ(r.status, c.status);
      // An empty expected body stands for the normal answer, which is recognised by its "success"
      // result and not compared byte for byte.
      if (c.body.empty()) {
        EXPECT_EQ(r.json["result"].asString(), "success");
      } else {
        EXPECT_EQ(r.body, c.body);
      }
    }
    EXPECT_GE(r.seconds, c.atLeastSeconds);
    recorder_->ClearFaults();
    EXPECT_EQ(Call().status, 200) << "normal again once cleared";
  }
}

TEST_F(SimFaults, CountedFaultIsUsedUp) {
  sim::Fault f = MakeFault(kPath, 500);
  // Two requests use the fault up: 500, 500, then 200.
  f.times = 2;
  recorder_->AddFault(f);
  EXPECT_EQ(Call().status, 500);
  EXPECT_EQ(Call().status, 500);
  EXPECT_EQ(Call().status, 200);
  EXPECT_EQ(simtest::Api(recorder_->httpPort(), session_, "/API/SystemInfo/Base/Get").status, 200);
}

TEST_F(SimFaults, ClearingEndsAStall) {
  sim::Fault f = MakeFault(kPath);
  f.stall = true;
  f.times = 1;  // leaves the table when the request takes it
  recorder_->AddFault(f);
  // The 20 s client limit is far above the 15 s checked below, so a call that ends early was ended
  // by the recorder.
  std::future<simtest::HttpReply> stalled =
      std::async(std::launch::async, [this] { return Call(20000); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // An empty table means the request has taken the fault and is now stalled. Clearing any earlier
  // would remove the fault before the request met it, and the call would succeed.
  while (simtest::Control(recorder_->httpPort(), "GET", "/sim/faults").json["faults"].size() != 0) {
    // If this fails, the test returns and the future's destructor still waits for the call,
    // because a future from std::async blocks until its task is done.
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  recorder_->ClearFaults();
  const simtest::HttpReply r = stalled.get();
  EXPECT_NE(r.curlCode, CURLE_OK);
  // Together these two checks leave only one ending: the connection was closed without an answer
  // and before the client's own limit.
  EXPECT_NE(r.curlCode, CURLE_OPERATION_TIMEDOUT);
  EXPECT_LT(r.seconds, 15.0);
  const std::vector<sim::LoggedRequest> log = recorder_->requestLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().path, kPath);
  EXPECT_EQ(log.back().status, 0);  // never answered
}

TEST_F(SimFaults, StopReleasesHeldRequests) {
  sim::Fault f = MakeFault(kPath);
  f.stall = true;
  f.times = 1;
  recorder_->AddFault(f);
  // The hold of 30 s is longer than the client's 20 s, so within this test only Stop can end the
  // held poll early.
  recorder_->SetEventHold(std::chrono::seconds(30));
  const uint16_t port = recorder_->httpPort();
  const simtest::HttpReply first = simtest::Api(port, session_, "/API/Event/Check");
  const std::string cursor =
      "{\"data\": {\"reader_id\":" + std::to_string(first.json["data"]["reader_id"].asInt()) +
      ", \"sequence\":" + std::to_string(first.json["data"]["sequence"].asInt()) +
      ", \"lap_number\":0}}";
  std::future<simtest::HttpReply> stalled =
      std::async(std::launch::async, [this] { return Call(20000); });
  std::future<simtest::HttpReply> held = std::async(std::launch::async, [&] {
    return simtest::Api(port, session_, "/API/Event/Check", cursor, 20000);
  });
  // Both requests must be pending when Stop is called: this waits for the held poll, the loop
  // below for the stalled call.
  ASSERT_TRUE(recorder_->WaitHeldEventPolls(1, std::chrono::seconds(5)));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (simtest::Control(port, "GET", "/sim/faults").json["faults"].size() != 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto stopping = std::chrono::steady_clock::now();
  recorder_->Stop();
  // Stop must not wait out the hold or the stall; 5 s is far below both the 30 s hold and the 20 s
  // client limit.
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(5));
  EXPECT_NE(stalled.get().curlCode, CURLE_OK);
  // Only the time is checked for the poll, so the test does not say whether Stop lets it answer or
  // cuts it off.
  const simtest::HttpReply poll = held.get();
  EXPECT_LT(poll.seconds, 15.0);
}

}  // namespace

namespace {

// A cut answer declares its whole length and ends after its first bytes: at
// once, or, stalled, once the faults change.
TEST_F(SimFaults, ACutAnswerEndsAfterItsFirstBytes) {
  // The normal body is fetched before any fault exists and serves as the reference for the first 7
  // bytes.
  const std::string whole = Call().body;
  for (const bool stall : {false, true}) {
    SCOPED_TRACE(stall ? "stalled" : "closed");
    sim::Fault f = MakeFault(kPath);
    f.cutBody = 7;
    f.stall = stall;
    // The request uses the fault up by itself, so the round without a stall needs no ClearFaults
    // before the normal call at its end.
    f.times = 1;
    recorder_->AddFault(f);
    std::future<simtest::HttpReply> cut =
        std::async(std::launch::async, [this] { return Call(20000); });
    if (stall) {
      // Still pending after 300 ms, so the connection stays open after the first bytes until the
      // faults are cleared.
      EXPECT_EQ(cut.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
      recorder_->ClearFaults();
    }
    const simtest::HttpReply r = cut.get();
    // Curl reports a partial file when fewer bytes arrive than the declared length promised.
    EXPECT_EQ(r.curlCode, CURLE_PARTIAL_FILE);
    EXPECT_EQ(r.body, whole.substr(0, 7));
    EXPECT_EQ(Call().status, 200);
  }
}

TEST(SimRestart, ARestartedRecorderKeepsItsPortsAndSessions) {
  sim::Recorder recorder(simtest::Options("dvr4-single"));
  recorder.Start();
  // Read before Stop, to be compared with the ports after the second Start.
  const uint16_t http = recorder.httpPort(), rtsp = recorder.rtspPort();
  const simtest::Session session = simtest::Login(http);
  recorder.Stop();
  recorder.Start();
  EXPECT_EQ(recorder.httpPort(), http);
  EXPECT_EQ(recorder.rtspPort(), rtsp);
  // The session from before the restart is used without a new login, so it has to survive Stop and
  // Start.
  EXPECT_EQ(simtest::Api(http, session, kPath).status, 200);
}

}  // namespace
