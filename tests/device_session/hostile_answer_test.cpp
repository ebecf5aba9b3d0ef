// Answers a faulty or hostile recorder might send: each yields the query's
// failure or missing-member outcome and nothing else.
#include "platform/thread.h"
#include "session_test_support.h"

namespace {

std::string Nested(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

class HostileAnswerTest : public SessionTest {
 protected:
  void AnswerAll(const std::string& body) {
    for (const char* path : {"/API/SystemInfo/Base/Get", "/API/Login/DeviceInfo/Get",
                             "/API/Login/ChannelInfo/Get", "/API/StreamConfig/MainStream/Get",
                             "/API/StreamConfig/SubStream/Get", "/API/NetworkConfig/NetBase/Get",
                             "/API/SystemInfo/Network/Get", "/API/Login/Range", "/API/Web/Login"}) {
      Reply(path, body);
    }
  }

  // Every query of the session, with the outcomes a failed parse gives.
  void ExpectEveryQueryFails() {
    EXPECT_EQ(core.Login(), 1);
    EXPECT_FALSE(core.IsFirstLogin());
    EXPECT_EQ(core.GetSystemInfo(), 0);
    EXPECT_EQ(core.GetDeviceInfo(), 1);
    EXPECT_EQ(core.GetChannelInfo(), 1);
    DeviceSessionTestAccess::SetRtspPort(core, 554);
    core.QueryRtspFormatAndPort();
    EXPECT_EQ(core.RtspFormat(), 0u);
    EXPECT_EQ(core.RtspPort(), 554u);
  }
};

TEST_F(HostileAnswerTest, DeepNestingIsRefused) {
  // Deep enough to overflow a small thread stack if the parser recursed.
  for (const std::string& body :
       {Nested(100000), R"({"result":"success","data":)" + Nested(5000) + "}"}) {
    AnswerAll(body);
    // The connect sequence runs on the core's small worker stack; so does this.
    platform::Thread worker;
    ASSERT_TRUE(worker.Start([&] {
      ExpectEveryQueryFails();
      return 0u;
    }));
    ASSERT_EQ(worker.Join(60000), platform::JoinResult::kEnded);
  }
}

TEST_F(HostileAnswerTest, WrongKindsEverywhere) {
  for (const std::string& data :
       {std::string("5"), std::string(R"("data")"), std::string("[1,2]"), std::string("null"),
        std::string(R"({"channel_info":[1],"channel_param":"x",
                                      "port":7,"stream_profile":{"items":7},"device_type":[],
                                      "channel_num":[36],"software_version":{}})")}) {
    AnswerAll(Ok(data));
    EXPECT_EQ(core.GetSystemInfo(), 1) << data;
    const int32_t device = core.GetDeviceInfo();
    EXPECT_TRUE(device == 0 || device == 1) << data;
    EXPECT_EQ(core.Capability().num_camera, 0) << data;
    EXPECT_TRUE(core.GetStreamConfig());
    EXPECT_EQ(core.ProfileCount(), 0u);
    EXPECT_EQ(core.GetChannelInfo(), 1) << data;
    DeviceSessionTestAccess::SetRtspPort(core, 554);
    core.QueryRtspFormatAndPort();
    EXPECT_EQ(core.RtspFormat(), 0u);
    EXPECT_EQ(core.RtspPort(), 554u);
  }
}

TEST_F(HostileAnswerTest, HugeArraysStayWithinTheLimits) {
  std::string items;
  for (int i = 0; i < 5000; ++i) {
    items += R"({"channel_name":"n","connect_status":"online","ability":["ptz","talkfull"]},)";
  }
  items.pop_back();
  std::string ability;
  for (int i = 0; i < 20000; ++i) ability += R"("talkhalf",)";
  ability.pop_back();
  std::string main;
  for (int a = 1; a <= 256; ++a) {
    main += "\"CH" + std::to_string(a) + R"(":{"resolution":"1x1"},)";
  }
  main.pop_back();
  Describe(R"({"channel_num":256,"analog_channel_num":0,
               "stream_profile":{"items":["MainStream"]}})",
           R"({"channel_info":{)" + main + "}}", "{}",
           R"({"channel_param":{"items":[)" + items + "]}}");
  // Only the channels of the list are read; masks end at channel 31.
  EXPECT_EQ(core.ProfileChannelTotal(), 256);
  EXPECT_EQ(core.ChannelBlock().dwPTZChannelMask, 0xFFFFFFFFu);
  EXPECT_EQ(core.ChannelBlock().dwTalkChannelMask, 0xFFFFFFFFu);
  EXPECT_EQ(core.ChannelTable()->pEntries[255].dwHavePTZ, 1u);
  // The limit is the channel total (256 + 256 IP channels); nothing is
  // written past the tables.
  EXPECT_EQ(core.ChannelTotal(), 512);
  EXPECT_EQ(log.Count("ERM ===== cam index("), 512u);

  Reply("/API/Login/ChannelInfo/Get",
        Ok(R"({"channel_param":{"items":[{"connect_status":"online","ability":[)" + ability +
           "]}]}}"));
  ASSERT_EQ(core.GetChannelInfo(), 0);
  EXPECT_EQ(core.ChannelTable()->pEntries[0].dwTalk, 2u);
  for (const std::string& line : log.Lines()) EXPECT_LT(line.size(), 1300u);
}

// 50,000 inputs fit the 512 KiB answer buffer; no record holds more than
// 256, so the map keeps the first 256 and every later use stays cheap.
TEST_F(HostileAnswerTest, HugeAlarmInputMapIsBounded) {
  std::string members;
  for (int n = 1; n <= 50000; ++n) {
    if (!members.empty()) members += ",";
    members += "\"" + std::to_string(n) + "\":0";  // numbered by position
  }
  Reply("/API/AlarmConfig/IO/Get", Ok(R"({"channel_info":{)" + members + "}}"));
  ASSERT_TRUE(core.GetIOInfo());
  ASSERT_EQ(core.AlarmInputCount(), kMaxAlarmInputs);
  IOChannelEntry entry{};
  EXPECT_TRUE(core.FindAlarmInput(255, entry));
  EXPECT_FALSE(core.FindAlarmInput(256, entry));
  // A second answer updates what is kept and adds nothing.
  Reply("/API/AlarmConfig/IO/Get",
        Ok(R"({"channel_info":{"1":{"alarm_type":"Off"},"Local<-9999":{}}})"));
  ASSERT_TRUE(core.GetIOInfo());
  EXPECT_EQ(core.AlarmInputCount(), kMaxAlarmInputs);
  ASSERT_TRUE(core.FindAlarmInput(0, entry));
  EXPECT_EQ(entry.enabled, 0u);
}

TEST_F(HostileAnswerTest, OversizedBodyIsCutAndFailsToParse) {
  const std::string body = Ok(R"({"device_name":")" + std::string(600000, 'a') + "\"}");
  Reply("/API/SystemInfo/Base/Get", body);
  EXPECT_EQ(core.GetSystemInfo(), 0);
  EXPECT_EQ(std::string(core.Capability().szDeviceName), "Aurelcast_1");
}

}  // namespace
