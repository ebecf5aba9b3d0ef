// The control API under "/sim/" does over HTTP what the control methods do in-process.

#include <gtest/gtest.h>

#include <chrono>

#include "sim_test_support.h"

namespace {

// Starts a fresh recorder for each test, logs a client in, then sends control requests and reads
// their effect back by another route: the event poll, the state view or an ordinary API call. Ctl
// sends control requests without a session, while simtest::Api passes the session that SetUp
// obtained. The recorder has to be started before the login, because the port comes from it.
// Between them the tests cover state changes, sessions, faults, the request log, rejected input
// and RTSP stalls.
class SimControlApi : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder_ = std::make_unique<sim::Recorder>(simtest::Options("nvr8-dual"));
    recorder_->Start();
    session_ = simtest::Login(port());
    // A fatal failure here keeps the test body from running, so the tests can rely on a valid
    // session.
    ASSERT_EQ(session_.status, 200);
  }
  uint16_t port() const { return recorder_->httpPort(); }
  simtest::HttpReply Ctl(const std::string& method, const std::string& path,
                         const std::string& body = {}) {
    return simtest::Control(port(), method, path, body);
  }

  std::unique_ptr<sim::Recorder> recorder_;
  simtest::Session session_;
};

TEST_F(SimControlApi, StateChangesBecomeEvents) {
  // With a 200 ms hold, a poll that finds nothing new comes back quickly instead of waiting out a
  // longer hold.
  ASSERT_EQ(Ctl("POST", "/sim/config", R"({"event_hold_ms":200})").status, 200);
  // The empty-body poll supplies the starting point. It must come before the posts below, or their
  // changes would lie before the cursor and be absent from the list.
  const Json::Value first = simtest::Api(port(), session_, "/API/Event/Check").json["data"];
  // Lap 0 is fixed here because a recorder with only a handful of changes is still in its first
  // lap.
  const std::string cursor =
      "{\"data\": {\"reader_id\":" + std::to_string(first["reader_id"].asInt()) +
      ", \"sequence\":" + std::to_string(first["sequence"].asInt()) + ", \"lap_number\":0}}";
  // Three fields in one post make one event: the record flag and the connect status are both
  // looked up in list[0] below.
  EXPECT_EQ(
      Ctl("POST", "/sim/channel",
          R"({"channel":"CH2","motion":true,"record_flag":{"r":"SR"},"connect_status":"Offline"})")
          .status,
      200);
  // A channel can be given by number as well as by name; 3 comes back as "CH3" in list[1].
  EXPECT_EQ(Ctl("POST", "/sim/channel", R"({"channel":3,"videoloss":true})").status, 200);
  EXPECT_EQ(Ctl("POST", "/sim/input", R"({"input":4,"active":true})").status, 200);
  EXPECT_EQ(Ctl("POST", "/sim/output", R"({"output":1,"active":true})").status, 200);
  EXPECT_EQ(Ctl("POST", "/sim/playback", R"({"active":true})").status, 200);

  const Json::Value list =
      simtest::Api(port(), session_, "/API/Event/Check", cursor).json["data"]["alarm_list"];
  // Channel and input entries follow the order of the posts, but the system entries do not:
  // playback is expected at index 3 and the outputs at index 4, although the output was posted
  // first.
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0]["channel_alarm"][0]["record_flag"]["r"].asString(), "SR");
  EXPECT_EQ(list[0]["channel_alarm"][0]["camera_connect_status"]["connect_status"].asString(),
            "Offline");
  EXPECT_EQ(list[1]["channel_alarm"][0]["channel"].asString(), "CH3");
  EXPECT_TRUE(list[1]["channel_alarm"][0]["videoloss"].asBool());
  EXPECT_EQ(list[2]["channel_alarm"][0]["input"].asString(), "Local<-4");
  EXPECT_TRUE(list[3]["system_alarm"][0]["device_playback_status"].asBool());
  EXPECT_TRUE(list[4]["system_alarm"][0]["alarm_out_state"]["Local->1"].asBool());

  const Json::Value state = Ctl("GET", "/sim/state").json;
  EXPECT_TRUE(state["channels"]["CH2"]["motion"].asBool());
  // Inputs and outputs are zero-based arrays here, so input 4 is at index 3 and output 1 at index
  // 0, while channels are keyed by name.
  EXPECT_TRUE(state["inputs"][3]["active"].asBool());
  EXPECT_TRUE(state["outputs"][0].asBool());
  EXPECT_TRUE(state["playback"].asBool());
  Json::Value viewed = state;
  // The HTTP reply adds a "result" member that StateJson() does not have. It is taken out of a
  // copy, so that the rest can be compared as a whole.
  viewed.removeMember("result");
  EXPECT_EQ(viewed, simtest::ParseJsonText(recorder_->StateJson())) << "same view in-process";
}

TEST_F(SimControlApi, SessionsFaultsAndLog) {
  Json::Value sessions = Ctl("GET", "/sim/sessions").json;
  // The only live session is the one from SetUp, so the control requests open none of their own.
  ASSERT_EQ(sessions["live"].size(), 1u);
  EXPECT_EQ(sessions["live"][0].asString(), session_.token);
  // No token is named, so the expiry applies to the live sessions, here just one. The old token is
  // then refused with a 401 whose body says why.
  EXPECT_EQ(Ctl("POST", "/sim/sessions/expire", "{}").json["count"].asInt(), 1);
  const simtest::HttpReply expired = simtest::Api(port(), session_, "/API/Login/DeviceInfo/Get");
  EXPECT_EQ(expired.status, 401);
  EXPECT_NE(expired.body.find("expired"), std::string::npos);
  // The old session is unusable from here on, so the API calls below need a new login.
  session_ = simtest::Login(port());
  // An unknown token is not an error; the reply simply counts 0 dropped sessions.
  EXPECT_EQ(Ctl("POST", "/sim/sessions/drop", R"({"token":"nope"})").json["count"].asInt(), 0);

  // With "times" set to 1 the fault answers one request: the first call below gets 502, the second
  // is back to 200.
  EXPECT_EQ(
      Ctl("POST", "/sim/faults",
          R"({"path":"/API/RecordConfig/Get","status":502,"body":{"result":"busy"},"times":1})")
          .status,
      200);
  EXPECT_EQ(Ctl("GET", "/sim/faults").json["faults"][0]["status"].asInt(), 502);
  const simtest::HttpReply faulted = simtest::Api(port(), session_, "/API/RecordConfig/Get");
  EXPECT_EQ(faulted.status, 502);
  EXPECT_EQ(faulted.json["result"].asString(), "busy");
  EXPECT_EQ(simtest::Api(port(), session_, "/API/RecordConfig/Get").status, 200);
  EXPECT_EQ(Ctl("POST", "/sim/faults", R"({"path":"/API/RecordConfig/Get","cut_body":3})").status,
            200);
  // The counted 502 fault is used up, so the new fault is the first in the table.
  EXPECT_EQ(Ctl("GET", "/sim/faults").json["faults"][0]["cut_body"].asInt(), 3);
  EXPECT_EQ(simtest::Api(port(), session_, "/API/RecordConfig/Get").body.size(), 3u);
  // This fault is only registered, never triggered: the DELETE comes before the next API call.
  // That call then succeeds, which shows that the cut_body fault is gone too.
  EXPECT_EQ(Ctl("POST", "/sim/faults", R"({"path":"/API/RecordConfig/Get","reset":true})").status,
            200);
  EXPECT_EQ(Ctl("DELETE", "/sim/faults").status, 200);
  EXPECT_EQ(simtest::Api(port(), session_, "/API/RecordConfig/Get").status, 200);

  const Json::Value log = Ctl("GET", "/sim/log").json["requests"];
  ASSERT_GE(log.size(), 3u);
  // The newest request is at the end of the log, so this is the API call made after the faults
  // were deleted.
  const Json::Value& last = log[log.size() - 1];
  EXPECT_EQ(last["request_line"].asString(), "POST /API/RecordConfig/Get HTTP/1.0");
  EXPECT_EQ(last["status"].asInt(), 200);
  // Each header is an array of its own within the list, not a member of an object keyed by header
  // name.
  EXPECT_TRUE(last["headers"][0].isArray());
  EXPECT_EQ(Ctl("DELETE", "/sim/log").status, 200);
  // An empty log also shows that the DELETE which cleared it left no entry of its own.
  EXPECT_EQ(Ctl("GET", "/sim/log").json["requests"].size(), 0u);
}

TEST_F(SimControlApi, RejectsBadRequests) {
  struct Case {
    const char* method;
    const char* path;
    const char* body;
    long status;
  };
  // Each row breaks one rule: a channel or input that the model lacks, a value of the wrong type,
  // a missing member, a number out of range, or text that is not JSON. For example, "abc" has
  // three hex digits and so does not make whole bytes. The last two rows have unknown paths and
  // expect 404; the one under "/API/" does so even without a session.
  const Case cases[] = {
      {"POST", "/sim/channel", R"({"channel":"CH99","motion":true})", 400},
      {"POST", "/sim/channel", R"({"channel":"CH1","record_flag":{"m":1}})", 400},
      {"POST", "/sim/input", R"({"input":5,"active":true})", 400},
      {"POST", "/sim/output", R"({"output":1})", 400},
      {"POST", "/sim/faults", R"({"status":500})", 400},
      {"POST", "/sim/faults", R"({"path":"/x","status":42})", 400},
      {"POST", "/sim/faults", R"({"path":"/x","cut_body":-1})", 400},
      {"POST", "/sim/config", R"({"session_limit":-1})", 400},
      {"POST", "/sim/rtp_extension", R"({"data_hex":"abc"})", 400},
      {"POST", "/sim/rtsp/drop", R"({"channel":"CH99"})", 400},
      {"POST", "/sim/rtsp/stall", R"({"channel":"CH99"})", 400},
      {"POST", "/sim/rtsp/stall", R"({"channel":"CH1","ms":0})", 400},
      {"POST", "/sim/rtsp/stall", R"({"ms":"500"})", 400},
      {"POST", "/sim/rtsp/stall", R"({"stalled":1})", 400},
      {"POST", "/sim/channel", "{not json", 400},
      {"GET", "/sim/nothing", "", 404},
      {"POST", "/API/Nothing/Here", "", 404},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ctl(c.method, c.path, c.body).status, c.status)
        << c.method << " " << c.path << " " << c.body;
  }
  const Json::Value info = Ctl("GET", "/sim/info").json;
  EXPECT_EQ(info["model"].asString(), "nvr8-dual");
  EXPECT_EQ(info["rtsp_port"].asInt(), recorder_->rtspPort());
  EXPECT_EQ(info["channels"].size(), 8u);
  // With no channel given the request is valid, unlike the CH99 row above, and the count is 0
  // because no RTSP client is connected.
  EXPECT_EQ(Ctl("POST", "/sim/rtsp/drop", "{}").json["dropped"].asInt(), 0);
}

// A stall shows in the state until it is ended or runs out.
TEST_F(SimControlApi, RtspStallIsInTheStateUntilItEnds) {
  // Fetches the state anew on every call, so the loop at the end of the test can see the stall run
  // out.
  auto stalled = [&](const char* channel) {
    return Ctl("GET", "/sim/state").json["channels"][channel]["rtsp_stalled"].asBool();
  };
  EXPECT_FALSE(stalled("CH2"));
  // Without "ms" the stall has no time limit and lasts until a request with "stalled" false ends
  // it.
  EXPECT_EQ(Ctl("POST", "/sim/rtsp/stall", R"({"channel":"CH2"})").status, 200);
  EXPECT_TRUE(stalled("CH2"));
  EXPECT_FALSE(stalled("CH1"));
  EXPECT_EQ(Ctl("POST", "/sim/rtsp/stall", R"({"channel":2,"stalled":false})").status, 200);
  EXPECT_FALSE(stalled("CH2"));
  // Leaving out the channel stalls all of them; the first and the last stand for the rest. The 60
  // s are far longer than the test, so only the next request can end it.
  EXPECT_EQ(Ctl("POST", "/sim/rtsp/stall", R"({"ms":60000})").status, 200);
  EXPECT_TRUE(stalled("CH1"));
  EXPECT_TRUE(stalled("CH8"));
  EXPECT_EQ(Ctl("POST", "/sim/rtsp/stall", R"({"stalled":false})").status, 200);
  EXPECT_FALSE(stalled("CH8"));
  EXPECT_EQ(Ctl("POST", "/sim/rtsp/stall", R"({"channel":"CH3","ms":1})").status, 200);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Every pass is a full HTTP round trip, so the loop needs no sleep. The 5 s limit turns a stall
  // that never ends into a failed check instead of a hang.
  while (stalled("CH3") && std::chrono::steady_clock::now() < until) {
  }
  EXPECT_FALSE(stalled("CH3")) << "a stall of 1 ms";
}

}  // namespace
