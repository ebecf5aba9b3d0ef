// The event long-poll: full state on an empty body, changes after a cursor, holding.

#include <gtest/gtest.h>

#include <future>
#include <regex>
#include <thread>

#include "sim_test_support.h"

namespace {

// Checks which changes a poll of the event API returns for a given cursor, and when it returns
// them. Each reply carries a reader id, a sequence and a lap number, which CursorBody turns into
// the body of the next poll. A typical test takes a cursor with FullState, changes the recorder
// through its own methods or the device API, then polls with that cursor. The cursor has to be
// taken before the changes, since only later ones are listed. Tests that let a poll run idle
// shorten the hold first.
class SimEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder_ = std::make_unique<sim::Recorder>(simtest::Options("nvr8-dual"));
    recorder_->Start();
    session_ = simtest::Login(port());
    ASSERT_EQ(session_.status, 200);
  }
  uint16_t port() const { return recorder_->httpPort(); }

  // The default client timeout of 15 s is longer than the longest hold set in these tests, 10 s,
  // so a held poll is ended by the recorder and not by the client.
  simtest::HttpReply Poll(const std::string& body, long timeoutMs = 15000) {
    return simtest::Api(port(), session_, "/API/Event/Check", body, timeoutMs);
  }
  // Builds a poll body from the data of an earlier reply. A non-zero sequenceDelta makes a cursor
  // the recorder has not reached: with sequence 1 and a delta of 5 the body asks for what follows
  // 6.
  static std::string CursorBody(const Json::Value& data, int sequenceDelta = 0) {
    return "{\"data\": {\"reader_id\":" + std::to_string(data["reader_id"].asInt()) +
           ", \"sequence\":" + std::to_string(data["sequence"].asInt() + sequenceDelta) +
           ", \"lap_number\":" + std::to_string(data["lap_number"].asInt()) + "}}";
  }
  Json::Value FullState() {
    // EXPECT is used below because the fatal ASSERT macros need a function that returns void.
    const simtest::HttpReply r = Poll("");
    EXPECT_EQ(r.status, 200);
    return r.json["data"];
  }

  std::unique_ptr<sim::Recorder> recorder_;
  simtest::Session session_;
};

TEST_F(SimEvents, EmptyBodyGetsTheFullState) {
  const auto started = std::chrono::steady_clock::now();
  const Json::Value data = FullState();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));  // not held
  EXPECT_GT(data["reader_id"].asInt(), 0);
  EXPECT_TRUE(data["sequence"].isInt());
  EXPECT_TRUE(data["lap_number"].isInt());
  ASSERT_EQ(data["alarm_list"].size(), 1u);
  const Json::Value& element = data["alarm_list"][0];
  EXPECT_TRUE(
      std::regex_match(element["time"].asString(), std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d)")))
      << element["time"].asString();
  const Json::Value& channels = element["channel_alarm"];
  ASSERT_EQ(channels.size(), 8u + 4u);  // every channel, then every input
  EXPECT_EQ(channels[0]["channel"].asString(), "CH1");
  EXPECT_FALSE(channels[0]["motion_alarm"].asBool());
  EXPECT_TRUE(channels[0]["record_flag"].isObject());
  EXPECT_EQ(channels[0]["camera_connect_status"]["connect_status"].asString(), "Online");
  EXPECT_TRUE(channels[7]["videoloss"].asBool());  // CH8 is offline in the model
  // The 8 channels fill indexes 0 to 7, so input 1 is at index 8 and input 2 at index 9.
  EXPECT_EQ(channels[9]["input"].asString(), "Local<-2");
  EXPECT_FALSE(channels[9]["io_alarm"].asBool());
  const Json::Value& system = element["system_alarm"][0];
  EXPECT_FALSE(system["device_playback_status"].asBool());
  // The model has two outputs, and both are members of one object, keyed by name.
  EXPECT_EQ(system["alarm_out_state"].size(), 2u);
  EXPECT_FALSE(system["alarm_out_state"]["Local->2"].asBool());
}

TEST_F(SimEvents, AnswersAnInjectedChangeLongBeforeTheHoldEnds) {
  constexpr std::chrono::seconds kHold{10};
  recorder_->SetEventHold(kHold);
  const Json::Value cursor = FullState();
  // Written by the polling thread and read here only after poll.get(), which makes the write
  // visible to this thread.
  std::chrono::steady_clock::time_point answered;
  std::future<simtest::HttpReply> poll = std::async(std::launch::async, [&] {
    simtest::HttpReply r = Poll(CursorBody(cursor));
    answered = std::chrono::steady_clock::now();
    return r;
  });
  // The change must not be made before the poll is being held. Otherwise the poll would find it
  // waiting and answer at once, and the wake-up of a held poll would go untested.
  ASSERT_TRUE(recorder_->WaitHeldEventPolls(1, std::chrono::seconds(5)));
  const auto injected = std::chrono::steady_clock::now();
  // The first member of ChannelChange is the motion state; the empty ones leave the other fields
  // as they are.
  ASSERT_TRUE(recorder_->SetChannelState("CH2", sim::ChannelChange{true, {}, {}, {}}));
  const simtest::HttpReply r = poll.get();
  const auto latency = std::chrono::duration_cast<std::chrono::microseconds>(answered - injected);
  std::printf("event poll answered %.3f ms after the change\n", latency.count() / 1000.0);
  // A poll that missed the change would return only at the end of the hold, so any latency below
  // 10 s means that the change woke it.
  EXPECT_LT(latency, kHold);
  ASSERT_EQ(r.status, 200);
  const Json::Value& data = r.json["data"];
  // Only the changed channel is listed, not the full state with its 12 entries.
  ASSERT_EQ(data["alarm_list"].size(), 1u);
  const Json::Value& entry = data["alarm_list"][0]["channel_alarm"][0];
  EXPECT_EQ(entry["channel"].asString(), "CH2");
  EXPECT_TRUE(entry["motion_alarm"].asBool());
  EXPECT_EQ(data["reader_id"], cursor["reader_id"]);
  // One change moves the sequence on by one, and the reader id stays the same for the whole
  // exchange.
  EXPECT_EQ(data["sequence"].asInt(), cursor["sequence"].asInt() + 1);
}

TEST_F(SimEvents, HoldsUntilTheHoldTimeWithoutChanges) {
  constexpr std::chrono::milliseconds kHold{300};
  recorder_->SetEventHold(kHold);
  const Json::Value cursor = FullState();
  const simtest::HttpReply r = Poll(CursorBody(cursor));
  ASSERT_EQ(r.status, 200);
  EXPECT_GE(r.seconds, 0.3);
  EXPECT_TRUE(r.json["data"]["alarm_list"].isArray());
  // Running out of time is a normal answer: status 200, an empty array rather than a missing
  // member, and an unchanged cursor that can be sent again.
  EXPECT_EQ(r.json["data"]["alarm_list"].size(), 0u);
  EXPECT_EQ(r.json["data"]["sequence"], cursor["sequence"]);
  EXPECT_EQ(r.json["data"]["lap_number"], cursor["lap_number"]);
}

TEST_F(SimEvents, CursorGetsTheChangesAfterIt) {
  recorder_->SetEventHold(std::chrono::milliseconds(200));
  const Json::Value cursor = FullState();
  ASSERT_TRUE(recorder_->SetChannelState("CH1", sim::ChannelChange{true, {}, {}, {}}));
  // Sets only the record flag "m" and leaves the motion state of CH3 alone.
  ASSERT_TRUE(recorder_->SetChannelState(
      "CH3", sim::ChannelChange{{}, {}, std::map<std::string, std::string>{{"m", "R"}}, {}}));
  ASSERT_TRUE(recorder_->SetInputState(2, true));
  recorder_->SetPlaybackState(true);
  ASSERT_TRUE(recorder_->SetChannelState("CH1", sim::ChannelChange{true, {}, {}, {}}));  // no-op

  for (int round = 0; round < 2; ++round) {  // asking again with the same cursor: same answer
    const simtest::HttpReply r = Poll(CursorBody(cursor));
    ASSERT_EQ(r.status, 200);
    const Json::Value& list = r.json["data"]["alarm_list"];
    // Four real changes give five entries, because the playback change is followed by an entry
    // with the output states, although no output was switched. The number of entries is therefore
    // not the number of changes.
    ASSERT_EQ(list.size(), 5u) << r.body;
    EXPECT_EQ(list[0]["channel_alarm"][0]["channel"].asString(), "CH1");
    EXPECT_TRUE(list[0]["channel_alarm"][0]["motion_alarm"].asBool());
    EXPECT_EQ(list[1]["channel_alarm"][0]["record_flag"]["m"].asString(), "R");
    EXPECT_EQ(list[2]["channel_alarm"][0]["input"].asString(), "Local<-2");
    EXPECT_TRUE(list[2]["channel_alarm"][0]["io_alarm"].asBool());
    EXPECT_TRUE(list[3]["system_alarm"][0]["device_playback_status"].asBool());
    EXPECT_FALSE(list[4]["system_alarm"][0]["alarm_out_state"]["Local->1"].asBool());
    // The sequence counts changes, not entries: +4 for CH1, CH3, the input and playback. The
    // repeated CH1 change adds nothing.
    EXPECT_EQ(r.json["data"]["sequence"].asInt(), cursor["sequence"].asInt() + 4);
  }

  // Past the last change the poll is held and answers nothing new.
  const Json::Value after = Poll(CursorBody(cursor)).json["data"];
  const simtest::HttpReply idle = Poll(CursorBody(after));
  EXPECT_EQ(idle.json["data"]["alarm_list"].size(), 0u);
}

TEST_F(SimEvents, ManualOutputIsAnEvent) {
  recorder_->SetEventHold(std::chrono::milliseconds(200));
  const Json::Value cursor = FullState();
  // The output is switched through the device API with the client's session, not by a control
  // method, and must still reach the event poll.
  const simtest::HttpReply set =
      simtest::Api(port(), session_, "/API/PreviewChannel/ManualAlarm/Set",
                   R"({"version":"1.0","data":{"Local->2":true}})");
  ASSERT_EQ(set.status, 200);
  EXPECT_EQ(set.json["result"].asString(), "success");
  const Json::Value list = Poll(CursorBody(cursor)).json["data"]["alarm_list"];
  ASSERT_EQ(list.size(), 1u);
  // The request named only Local->2, but the event carries the state of both outputs.
  const Json::Value& outputs = list[0]["system_alarm"][0]["alarm_out_state"];
  EXPECT_FALSE(outputs["Local->1"].asBool());
  EXPECT_TRUE(outputs["Local->2"].asBool());
}

TEST_F(SimEvents, UnknownOrStaleCursorGetsTheFullStateAgain) {
  recorder_->SetEventHold(std::chrono::milliseconds(200));
  // Taken before the loop, so that the 1001 changes push this cursor out of what the recorder
  // still holds.
  const Json::Value cursor = FullState();
  const std::string stale = CursorBody(cursor);
  // More changes than the recorder keeps.
  for (int i = 0; i < 1001; ++i) {
    // The value alternates, true for even i and false for odd, because setting the same state
    // again would not count as a change.
    recorder_->SetChannelState("CH4", sim::ChannelChange{i % 2 == 0, {}, {}, {}});
  }
  // The reference for all cases: a full-state poll does not move the sequence, so every reply
  // below must show this same one.
  const Json::Value now = Poll("").json["data"];
  struct Case {
    const char* name;
    std::string body;
    Json::Value reader;  // the reader id kept, or null for a new one
  };
  // The reader id is a valid one, so only the sequence of 5000 can make the recorder reject this
  // cursor.
  const std::string outOfRange =
      "{\"data\": {\"reader_id\":" + std::to_string(cursor["reader_id"].asInt()) +
      ", \"sequence\":5000, \"lap_number\":0}}";
  // A known reader keeps its id even when its position is unusable. An unknown reader or an
  // unreadable body gets a new id, marked here by a null reader.
  const Case cases[] = {
      {"unknown reader", R"({"data": {"reader_id":999, "sequence":0, "lap_number":0}})", {}},
      {"from the future", CursorBody(now, 5), now["reader_id"]},
      {"overrun", stale, cursor["reader_id"]},
      {"sequence out of range", outOfRange, cursor["reader_id"]},
      {"not JSON", "{data", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const simtest::HttpReply r = Poll(c.body);
    ASSERT_EQ(r.status, 200);
    const Json::Value& data = r.json["data"];
    ASSERT_EQ(data["alarm_list"].size(), 1u);
    // 8 channels and 4 inputs make 12 entries, which marks the reply as the full state and not a
    // list of single changes.
    EXPECT_EQ(data["alarm_list"][0]["channel_alarm"].size(), 12u);
    EXPECT_EQ(data["sequence"], now["sequence"]);
    EXPECT_EQ(data["lap_number"].asInt(), 1);  // 1001 changes: into the second lap
    if (c.reader.isNull()) {
      EXPECT_NE(data["reader_id"], cursor["reader_id"]);
    } else {
      EXPECT_EQ(data["reader_id"], c.reader);
    }
  }
}

}  // namespace
