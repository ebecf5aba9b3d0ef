/*
 * Checks how alarm input and output settings pass between a recorder's JSON and the core. The
 * parser tests feed answer texts straight into an IOChannelMap. The core tests point a
 * CKestrionCore at a local recorder fixture, set its answer for each path, and then look at the
 * results or at the request bodies it received. In the enable masks bit n stands for input index
 * n, so "Local<-1" is bit 0.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../component/debug_log_capture.h"
#include "config/alarm_io_parser.h"
#include "events_test_support.h"
#include "fixture/recorder_fixture.h"

namespace {

constexpr const char* kIOGet = "/API/AlarmConfig/IO/Get";
constexpr const char* kIOSet = "/API/AlarmConfig/IO/Set";
constexpr const char* kManualAlarm = "/API/PreviewChannel/ManualAlarm/Set";

fixture::Answer Ok(std::string body) {
  fixture::Answer a;
  a.body = std::move(body);
  return a;
}

// channelInfo is pasted in as raw JSON, which lets the tests pass null or an array as well as an
// object.
std::string IOAnswer(const std::string& channelInfo) {
  return "{\"result\":\"success\",\"data\":{\"channel_info\":" + channelInfo + "}}";
}

TEST(AlarmIOParserTest, EntriesIndexesAndFlags) {
  IOChannelMap map;
  ASSERT_EQ(GetIOInfoResponse(IOAnswer("{\"Local<-1\":{\"alarm_type\":\"NormallyClose\"},"
                                       "\"Local<-2\":{\"alarm_type\":\"Off\"},"
                                       "\"IP_CH1<-1\":{\"alarm_type\":\"NormallyOpen\"},"
                                       "\"ip_x\":{},\"Local<-4\":{},\"Zone\":{\"alarm_type\":5}}"),
                              map),
            1);
  // Six members give four entries: IP_CH1<-1 and ip_x are left out.
  ASSERT_EQ(map.size(), 4u);
  const IOChannelEntry& first = map.at("Local<-1");
  EXPECT_EQ(first.input_index, 0);
  EXPECT_STREQ(first.input_name, "Local<-1");
  EXPECT_EQ(first.enabled, 1u);
  EXPECT_EQ(first.normally_closed, 1u);
  EXPECT_EQ(map.at("Local<-2").input_index, 1);
  EXPECT_EQ(map.at("Local<-2").enabled, 0u);
  EXPECT_EQ(map.at("Local<-4").input_index, 3);
  EXPECT_EQ(map.at("Local<-4").enabled, 1u);  // no alarm type
  // No "<-": the member's position among all members (sorted by the parser).
  EXPECT_EQ(map.at("Zone").input_index, 4);
  // An alarm type that is not a string counts as enabled, like a missing one.
  EXPECT_EQ(map.at("Zone").enabled, 1u);

  // An update changes the flags, never the index.
  ASSERT_EQ(GetIOInfoResponse(IOAnswer("{\"Local<-2\":{\"alarm_type\":\"NormallyOpen\"},"
                                       "\"A\":{},\"B\":{},\"Zone\":{\"alarm_type\":\"Off\"}}"),
                              map),
            1);
  EXPECT_EQ(map.at("Local<-2").enabled, 1u);
  // In the second answer Zone would be at position 3, after A, B and Local<-2, so 4 shows that the
  // first index was kept.
  EXPECT_EQ(map.at("Zone").input_index, 4);
  EXPECT_EQ(map.at("Zone").enabled, 0u);
  // A and B join the four earlier entries; inputs the answer does not mention, such as Local<-1,
  // are not removed.
  EXPECT_EQ(map.size(), 6u);
}

TEST(AlarmIOParserTest, UnusableAnswersLeaveTheMap) {
  IOChannelMap map;
  // With one entry in place, the size check catches both a map that was cleared and one that
  // gained something.
  StoreAlarmInputEntry(map, "Local<-1", 0, "NormallyOpen");
  for (const std::string& text :
       {std::string("oops"),
        std::string("{\"result\":\"fail\",\"data\":{\"channel_info\":{\"A\":{}}}}"), IOAnswer("{}"),
        IOAnswer("null"), IOAnswer("[{\"Local<-2\":{}}]"),
        std::string("{\"result\":\"success\",\"data\":null}")}) {
    EXPECT_EQ(GetIOInfoResponse(text, map), 0) << text;
    EXPECT_EQ(map.size(), 1u) << text;
  }
}

class AlarmIOCoreTest : public testing::Test {
 protected:
  void SetUp() override {
    CoreSetup setup;
    setup.port = recorder_.port();
    setup.alarmOutputs = 2;
    KSEventsTestAccess::Prepare(core_, setup);
  }

  // Members are destroyed in reverse order, so the core goes first, while the recorder it talks to
  // still exists.
  fixture::RecorderFixture recorder_;
  CKestrionCore core_;
};

TEST_F(AlarmIOCoreTest, SetInputEnableWritesEveryKnownInput) {
  EXPECT_FALSE(core_.SetInputEnable(1));  // no inputs known: nothing is sent
  EXPECT_TRUE(recorder_.RequestsTo(kIOSet).empty());

  // Names count from 1 and indexes from 0, so Local<-3 is stored with index 2.
  for (int n = 1; n <= 3; ++n)
    core_.StoreAlarmInput("Local<-" + std::to_string(n), n - 1, "NormallyClose");
  recorder_.SetAnswer(kIOSet, Ok("{\"result\":\"Success\"}"));
  // Bits 0 and 2 enable Local<-1 and Local<-3, and the clear bit 1 turns Local<-2 off. Enabled
  // inputs are written as NormallyOpen, although NormallyClose was stored.
  EXPECT_TRUE(core_.SetInputEnable(0b101));
  const auto sent = recorder_.RequestsTo(kIOSet);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(
      sent[0].body,
      "{\"data\": {\"channel_info\":{\"Local<-1\":{\"alarm_type\":\"NormallyOpen\"},"
      "\"Local<-2\":{\"alarm_type\":\"Off\"},\"Local<-3\":{\"alarm_type\":\"NormallyOpen\"}}}}");

  recorder_.SetAnswer(kIOSet, Ok("{\"result\":\"failed\"}"));
  EXPECT_FALSE(core_.SetInputEnable(1));
}

TEST_F(AlarmIOCoreTest, SetOutputPinValueSwitchesOneOutput) {
  recorder_.SetAnswer(kManualAlarm, Ok("{\"result\":\"success\"}"));
  EXPECT_TRUE(core_.SetOutputPinValue(0, 1));
  EXPECT_TRUE(core_.SetOutputPinValue(2, 0));
  // A negative value is sent as false, so "on" does not simply mean nonzero.
  EXPECT_TRUE(core_.SetOutputPinValue(1, -3));
  const auto sent = recorder_.RequestsTo(kManualAlarm);
  ASSERT_EQ(sent.size(), 3u);
  // Pins count from 0 and the names in the request from 1: pin 0 is sent as "Local->1".
  EXPECT_EQ(sent[0].body, "{\"version\":\"1.0\",\"data\":{\"Local->1\":true}}");
  EXPECT_EQ(sent[1].body, "{\"version\":\"1.0\",\"data\":{\"Local->3\":false}}");
  EXPECT_EQ(sent[2].body, "{\"version\":\"1.0\",\"data\":{\"Local->2\":false}}");
  fixture::Answer refused;
  refused.status = 500;
  recorder_.SetAnswer(kManualAlarm, refused);
  EXPECT_FALSE(core_.SetOutputPinValue(0, 1));
}

TEST_F(AlarmIOCoreTest, GetEnabledFallsBackToTheLastKnownInputs) {
  DebugLogCapture log;
  recorder_.SetAnswer(kIOGet, Ok(IOAnswer("{\"Local<-1\":{\"alarm_type\":\"NormallyOpen\"},"
                                          "\"Local<-2\":{\"alarm_type\":\"Off\"},"
                                          "\"Local<-3\":{\"alarm_type\":\"NormallyClose\"}}")));
  uint32_t mask = 0;
  EXPECT_TRUE(core_.GetEnabled(&mask));
  // Both NormallyOpen and NormallyClose count as enabled; only Off clears the bit, here bit 1.
  EXPECT_EQ(mask, 0b101u);

  recorder_.Stop();  // unreachable from now on
  // Cleared so that the second result cannot be left over from the first call, which also gave the
  // core the inputs it falls back to.
  mask = 0;
  EXPECT_TRUE(core_.GetEnabled(&mask));
  EXPECT_EQ(mask, 0b101u);
  EXPECT_TRUE(log.Contains(
      ">>NorIPCamKestrion<< CKestrionCore::GetEnabled GetIOInfo failed, using previous IO "
      "settings"));
}

TEST_F(AlarmIOCoreTest, BuildIOInfoDescribesInputsAndOutputsAndReportsChangeOnce) {
  recorder_.SetAnswer(kIOGet, Ok(IOAnswer("{\"Local<-1\":{\"alarm_type\":\"NormallyClose\"},"
                                          "\"Local<-3\":{\"alarm_type\":\"Off\"},"
                                          "\"Door\":{\"alarm_type\":\"NormallyOpen\"}}")));
  IOInfo info;
  // Neither 0 nor 1, so the checks show whether the call wrote the flag.
  uint32_t changed = 7;
  core_.BuildIOInfo(&info, &changed);
  EXPECT_EQ(changed, 1u);
  EXPECT_EQ(info.input_count, 3);
  EXPECT_EQ(info.output_count, 2);
  // Door sits at position 0 of the answer; Local<-1 also has index 0 and is
  // found first in map order (upper-case names sort first).
  EXPECT_EQ(info.state_mask, (0b11u << 16) | 0b1u);
  // Local<-1 is NormallyClose, but Door answers for index 0 and is NormallyOpen, so the bit stays
  // clear.
  EXPECT_EQ(info.normally_closed_mask, 0u);
  // Follows from the count alone: three inputs set the three lowest bits, including index 1, which
  // has no entry.
  EXPECT_EQ(info.input_mask, 0b111u);
  EXPECT_STREQ(info.input_names[0], "Door");
  EXPECT_STREQ(info.input_names[1], "Local<-1");  // no entry has index 1: "Local<-%d" with 1
  EXPECT_STREQ(info.input_names[2], "Local<-3");
  EXPECT_STREQ(info.output_names[0], "Local->0");
  EXPECT_STREQ(info.output_names[1], "Local->1");
  EXPECT_EQ(info.output_names[2][0], '\0');
  EXPECT_EQ(core_.IOEnableMask(), info.state_mask);

  // The recorder gives the same answer again, so there is no change left to report.
  core_.BuildIOInfo(&info, &changed);
  EXPECT_EQ(changed, 0u);
}

TEST_F(AlarmIOCoreTest, BuildIOInfoWithoutInputsFillsOnlyTheCount) {
  recorder_.SetAnswer(kIOGet, Ok(IOAnswer("{}")));
  IOInfo info;
  // The fill pattern is not zero, so the zero counts below must have been written by the call.
  std::memset(&info, 0xAB, sizeof(info));
  uint32_t changed = 7;
  core_.BuildIOInfo(&info, &changed);
  EXPECT_EQ(info.input_count, 0);
  // The setup gives the core two outputs, yet without inputs the output count is 0 as well.
  EXPECT_EQ(info.output_count, 0);
  EXPECT_EQ(changed, 7u);
}

TEST_F(AlarmIOCoreTest, ManyInputsStayWithinTheRecord) {
  std::string members = "{";
  for (int n = 1; n <= 40; ++n) {
    members += std::string(n > 1 ? "," : "") + "\"Local<-" + std::to_string(n) +
               "\":{\"alarm_type\":\"NormallyClose\"}";
  }
  // Both the "<-41" ending and the place after the forty Local names give this entry index 40.
  members += ",\"" + std::string(200, 'N') + "<-41\":{}}";
  recorder_.SetAnswer(kIOGet, Ok(IOAnswer(members)));
  IOInfo info;
  uint32_t changed = 0;
  core_.BuildIOInfo(&info, &changed);
  // The count goes past 32 while the masks stop there with every bit set; inputs from index 32 on
  // have no bit.
  EXPECT_EQ(info.input_count, 41);
  EXPECT_EQ(info.input_mask, 0xFFFFFFFFu);
  EXPECT_STREQ(info.input_names[15], "Local<-16");
  uint32_t mask = 0;
  EXPECT_TRUE(core_.GetEnabled(&mask));
  EXPECT_EQ(mask, 0xFFFFFFFFu);
  IOChannelEntry entry;
  ASSERT_TRUE(core_.FindAlarmInput(40, entry));
  // The name has 204 characters, 200 of N and 4 for "<-41", and is cut to 127.
  EXPECT_EQ(std::strlen(entry.input_name), 127u);
}

}  // namespace
