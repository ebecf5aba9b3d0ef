/*
 * Checks how the core turns a recorder's JSON answers into its capability record, channel table,
 * masks and event state. A case scripts one answer with Reply, or a whole description with
 * Describe, and compares what the core then holds. The order of answers matters where a case keeps
 * one core, because some members fall back to a default on a bad value while others keep the last
 * good one. Success is 0 for the device and channel queries, but 1 for the system query.
 */
#include <array>
#include <functional>

#include "api/parse_text.h"
#include "platform/text.h"

#include "session_test_support.h"

namespace {

constexpr char kDeviceInfo[] = "/API/Login/DeviceInfo/Get";
constexpr char kSystemInfo[] = "/API/SystemInfo/Base/Get";
constexpr char kChannelInfo[] = "/API/Login/ChannelInfo/Get";

class DeviceInfoTest : public SessionTest {
 protected:
  // Runs fn on a fresh core against the same recorder: some device facts
  // are only ever added to.
  void WithFreshCore(const std::function<void(CKestrionCore&)>& fn) {
    // Destroyed on return, so fn must not keep references into it. An ASSERT that fails inside fn
    // leaves fn alone; the remaining rows of the calling case still run.
    CKestrionCore fresh;
    DeviceSessionTestAccess::Attach(fresh, recorder.port(), kIndex, "CH1_0");
    fn(fresh);
  }
};

TEST_F(DeviceInfoTest, ChannelCounts) {
  struct Case {
    std::string data;
    uint16_t numCamera, analog;
    uint32_t ip;
    uint16_t total;
  };
  // The total is num_camera plus the IP count: 36 cameras with 16 analog give 20 IP and 36 + 20 =
  // 56. The IP count is not simply the difference, since 20 with 2 analog gives 12, not 18. With
  // an analog count of 0, 16 channels are taken as all analog but 256 as all IP. A number written
  // 12.0 is accepted; text and booleans are not, and the counts go back to 0 rather than keeping
  // the previous row's 12.
  const Case cases[] = {
      {R"({"channel_num":36,"analog_channel_num":16})", 36, 16, 20, 56},
      {R"({"channel_num":16,"analog_channel_num":0})", 16, 16, 0, 16},
      {R"({"channel_num":256,"analog_channel_num":0})", 256, 0, 256, 512},
      {R"({"channel_num":8,"analog_channel_num":4})", 8, 4, 4, 12},
      {R"({"channel_num":20,"analog_channel_num":2})", 20, 2, 12, 32},
      {R"({"channel_num":40,"analog_channel_num":8})", 40, 8, 24, 64},
      {R"({"channel_num":12.0})", 12, 12, 0, 12},
      {R"({"channel_num":"16","analog_channel_num":true})", 0, 0, 0, 0},
      {R"({})", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Reply(kDeviceInfo, Ok(c.data));
    ASSERT_EQ(core.GetDeviceInfo(), 0) << c.data;
    EXPECT_EQ(core.Capability().num_camera, c.numCamera) << c.data;
    EXPECT_EQ(core.AnalogChannelCount(), c.analog) << c.data;
    EXPECT_EQ(core.IPChannelCount(), c.ip) << c.data;
    EXPECT_EQ(core.ChannelTotal(), c.total) << c.data;
  }
}

TEST_F(DeviceInfoTest, StandAloneQueryReadsOnlyTheCameraCount) {
  CKestrionHttpParser parser(0);
  uint16_t numCamera = 0;
  // Marker values: the query must leave the analog and IP counts alone even though their addresses
  // are supplied.
  uint16_t analog = 7;
  uint32_t ip = 9;
  char type[CKestrionHttpParser::kDeviceTypeSize] = {};
  KSDeviceInfoTarget target;
  target.pNumCamera = &numCamera;
  target.pAnalogCount = &analog;
  target.pIPCount = &ip;
  target.pDeviceType = type;
  ASSERT_EQ(
      parser.GetDeviceInfoResponse(Ok(R"({"channel_num":36,"analog_channel_num":16})"), target), 1);
  // Unlike the core's own query, which stores 36 for this answer, this one reports the analog
  // count, 16; without an analog member it reports 36. Success is 1 here, while GetDeviceInfo on
  // the core returns 0.
  EXPECT_EQ(numCamera, 16);
  EXPECT_EQ(analog, 7);
  EXPECT_EQ(ip, 9u);
  ASSERT_EQ(parser.GetDeviceInfoResponse(Ok(R"({"channel_num":36})"), target), 1);
  EXPECT_EQ(numCamera, 36);
}

TEST_F(DeviceInfoTest, ModelRulesIgnoreLetterCase) {
  struct Case {
    std::string type;
    uint32_t hybrid, series1, series2, format;
  };
  // Rules match inside the name, so xQmT32 counts as a QMT model. A hybrid match comes first:
  // NR-QMD5-THD gets 8 analog channels and neither series flag, although THD by itself sets
  // series1 and the format. A 32 right after QMD or QMT gives 16; the other QMD and QMT rows give
  // 8.
  const Case cases[] = {
      {"NR-QMD3234-16", 16, 0, 0, 0}, {"qmd534x", 8, 0, 0, 0},     {"QMD4534", 8, 0, 0, 0},
      {"xQmT32", 16, 0, 0, 0},        {"qmd5", 8, 0, 0, 0},        {"QMT5-4", 8, 0, 0, 0},
      {"NR-THD-0808", 0, 1, 0, 1},    {"nr-tah", 0, 1, 0, 1},      {"NR-TKAT9", 0, 1, 0, 1},
      {"TWMT276", 0, 0, 1, 1},        {"NR-QMD5-THD", 8, 0, 0, 0}, {"other", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Reply(kDeviceInfo, Ok(R"({"channel_num":4,"device_type":")" + c.type + "\"}"));
    WithFreshCore([&](CKestrionCore& fresh) {
      ASSERT_EQ(fresh.GetDeviceInfo(), 0);
      EXPECT_EQ(fresh.HybridAnalogCount(), c.hybrid) << c.type;
      EXPECT_EQ(fresh.SeriesFlag1(), c.series1) << c.type;
      EXPECT_EQ(fresh.SeriesFlag2(), c.series2) << c.type;
      EXPECT_EQ(fresh.RtspFormat(), c.format) << c.type;
      EXPECT_EQ(fresh.DeviceTypeText(), c.type);
      EXPECT_EQ(fresh.Parser().DeviceType(), parse_text::Lower(c.type));
    });
  }
}

TEST_F(DeviceInfoTest, StreamItems) {
  struct Case {
    std::string items;
    uint32_t bits, perChannel;
  };
  // Main adds 1, sub 2 and mobile 4, but mobile does not count as a stream per channel: all three
  // give 1 + 2 + 4 = 7 with a count of 2. Items that are not text are skipped, and a bare string
  // in place of the array gives nothing.
  const Case cases[] = {
      {R"(["MainStream","SubStream"])", 3, 2},
      {R"(["mainstream","SUBSTREAM","MobileStream"])", 7, 2},
      {R"(["MobileStream"])", 4, 0},
      {R"(["SubStream"])", 2, 1},
      {R"([1,{"a":"mainstream"},null,"mainStream"])", 1, 1},
      {R"("MainStream")", 0, 0},
  };
  for (const Case& c : cases) {
    Reply(kDeviceInfo, Ok(R"({"stream_profile":{"items":)" + c.items + "}}"));
    WithFreshCore([&](CKestrionCore& fresh) {
      ASSERT_EQ(fresh.GetDeviceInfo(), 0);
      EXPECT_EQ(fresh.StreamBits(), c.bits) << c.items;
      EXPECT_EQ(fresh.StreamsPerChannel(), c.perChannel) << c.items;
    });
  }
}

TEST_F(DeviceInfoTest, OtherMembersAndTheirDefaults) {
  DeviceCapability& cap = core.Capability();
  Reply(kDeviceInfo, Ok(R"({"local_alarmin_num":4,"local_alarmout_num":2,
      "mac_addr":"00:1A:2b:3C:4d:5E","device_type":"NR-T1","manufacturer":"Maker",
      "talkback":"TalkHalf"})"));
  ASSERT_EQ(core.GetDeviceInfo(), 0);
  EXPECT_EQ(cap.wAlarmInCount, 4);
  EXPECT_EQ(cap.wAlarmOutCount, 2);
  EXPECT_EQ(core.MacAddressText(), "00:1A:2b:3C:4d:5E");
  EXPECT_EQ(std::string(cap.szManufacturer), "Maker");
  EXPECT_EQ(cap.wTalkBack, 0xFFFF);
  EXPECT_EQ(core.ChannelBlock().dwTalkChannelMask, 0xFFFFu);

  // Same core, wrong kinds: counts and MAC address keep their earlier values (1.5 is not a whole
  // number, so 2 stays), while model and manufacturer are replaced by fixed defaults.
  Reply(kDeviceInfo, Ok(R"({"local_alarmin_num":"8","local_alarmout_num":1.5,
      "device_type":7,"manufacturer":null,"mac_addr":5,"talkback":"none"})"));
  ASSERT_EQ(core.GetDeviceInfo(), 0);
  EXPECT_EQ(cap.wAlarmInCount, 4);
  EXPECT_EQ(cap.wAlarmOutCount, 2);
  EXPECT_EQ(core.DeviceTypeText(), "NR-T Series");
  EXPECT_EQ(std::string(cap.szManufacturer), "Norvantic_2");
  EXPECT_EQ(core.MacAddressText(), "00:1A:2b:3C:4d:5E");

  const std::string longType(100, 't');
  const std::string longMaker(100, 'm');
  Reply(kDeviceInfo,
        Ok(R"({"device_type":")" + longType + R"(","manufacturer":")" + longMaker + "\"}"));
  ASSERT_EQ(core.GetDeviceInfo(), 0);
  EXPECT_EQ(core.DeviceTypeText(), longType.substr(0, 63));
  EXPECT_EQ(std::string(cap.szManufacturer), longMaker.substr(0, 31));
}

TEST_F(DeviceInfoTest, FailuresOfTheDeviceQuery) {
  Reply(kDeviceInfo, "busy", 500);
  EXPECT_EQ(core.GetDeviceInfo(), 1);
  Reply(kDeviceInfo, R"({"result":"success","data":[1]})");
  EXPECT_EQ(core.GetDeviceInfo(), 1);
  Reply(kDeviceInfo, R"({"result":"fail","data":{"channel_num":4}})");
  EXPECT_EQ(core.GetDeviceInfo(), 1);
  // The refused answer carried channel_num 4, so nothing of it was taken over. The log count of 2
  // below covers the array and the refused result; the 500 answer adds no line.
  EXPECT_EQ(core.Capability().num_camera, 0);
  EXPECT_EQ(log.Count(">>NorIPCamKestrion<< login parse data failed\n"), 2u);
  DeviceSessionTestAccess::DropApiClient(core);
  EXPECT_EQ(core.GetDeviceInfo(), 1);
  EXPECT_TRUE(log.Contains(">>VARUvuzEzu<< http NULL error (GetDeviceInfo)\n"));
}

TEST_F(DeviceInfoTest, FirmwareVersionAndDeviceName) {
  struct Case {
    std::string version;
    uint32_t number;
  };
  // The number is major, two digits of minor, then yymmdd: V3.4_2023_10_05 is 3, 04, 231005.
  // Without a minor part its digits are left out, so v2_2023_10_05 becomes 2231005 and not
  // 200231005. A missing v, a one-digit day or dashes in the date leave the old value, here the
  // marker 77.
  const Case cases[] = {
      {"V3.4_2023_10_05", 304231005}, {"v2_2023_10_05", 2231005}, {"3.4_2023_10_05", 77},
      {"v3.4_2023_10_5", 77},         {"v3_2023-10-05", 77},      {"", 77},
  };
  DeviceCapability& cap = core.Capability();
  for (const Case& c : cases) {
    cap.dwFirmwareVersion = 77;
    Reply(kSystemInfo,
          Ok(R"({"device_name":"Front door","software_version":")" + c.version + "\"}"));
    EXPECT_EQ(core.GetSystemInfo(), 1);
    EXPECT_EQ(cap.dwFirmwareVersion, c.number) << c.version;
    EXPECT_EQ(std::string(cap.szDeviceName), "Front door");
  }

  // UTF-8 names are converted, then cut to the field.
  const std::string name = "Caf\xC3\xA9 " + std::string(40, 'n');
  Reply(kSystemInfo, Ok(R"({"device_name":")" + name + "\"}"));
  EXPECT_EQ(core.GetSystemInfo(), 1);
  // The order counts: a character can take a different number of bytes in each encoding, so
  // cutting first would keep a different part and could split a character.
  EXPECT_EQ(std::string(cap.szDeviceName), platform::Utf8ToAnsi(name).substr(0, 31));

  Reply(kSystemInfo, Ok(R"({"device_name":5,"software_version":3})"));
  EXPECT_EQ(core.GetSystemInfo(), 1);
  // A name of the wrong kind empties the field and the query still succeeds; an answer that cannot
  // be parsed, below, puts in a default name and fails.
  EXPECT_EQ(std::string(cap.szDeviceName), "");

  Reply(kSystemInfo, "<html>");
  EXPECT_EQ(core.GetSystemInfo(), 0);
  EXPECT_EQ(std::string(cap.szDeviceName), "Aurelcast_1");
  EXPECT_TRUE(log.Contains(">>NorIPCamKestrion<< GetDeviceName parse data failed\n"));

  Reply(kSystemInfo, "down", 503);
  EXPECT_EQ(core.GetSystemInfo(), 0);
  EXPECT_EQ(std::string(cap.szDeviceName), "Aurelcast_1");
}

// Four channels with an analog count of 0 give a total of 4, the limit for channel items. The
// talkback value none leaves the talk mask to the channels' abilities.
const char kFourChannels[] =
    R"({"channel_num":4,"analog_channel_num":0,"talkback":"none",
        "stream_profile":{"items":["MainStream","SubStream"]}})";
const char kFourStreams[] =
    R"({"channel_info":{"CH1":{"resolution":"1920x1080"},"CH2":{"resolution":"1920x1080"},
        "CH3":{"resolution":"1920x1080"},"CH4":{"resolution":"1920x1080"}}})";

TEST_F(DeviceInfoTest, ChannelAbilitiesAndConnectStatus) {
  const std::string channels = R"({"channel_param":{"items":[
      {"channel_name":"Front","connect_status":"NotConfigured","videoloss":false,
       "ability":["ptz"]},
      {"channel_name":"Back","connect_status":"Online","ability":["PTZ","TalkHalf","ptz"],
       "videoloss":true},
      {"channel_name":"","connect_status":"online","ability":["talkfull",5],"videoloss":false},
      {"channel_name":"Side","connect_status":3},
      {"channel_name":"Beyond","connect_status":"online","ability":["ptz"]}]}})";
  // Set beforehand, so the third channel's videoloss false is seen to clear it.
  core.EventState()[2].byVideoLoss = 1;
  Describe(kFourChannels, kFourStreams, kFourStreams, channels);

  const DeviceCapability& cap = core.Capability();
  const DeviceChannelBlock& block = core.ChannelBlock();
  const NVRChannelEntry* entries = core.ChannelTable()->pEntries;
  const auto& state = core.EventState();

  // Not configured: video lost, the recorder's name only in the channel table.
  EXPECT_EQ(state[0].byVideoLoss, 1);
  EXPECT_EQ(state[0].byVideoLossMark, 1);
  EXPECT_EQ(std::string(cap.channel[0].szName), "CH1");
  EXPECT_EQ(std::string(entries[0].szName), "Front");
  // The ptz ability is listed but ignored for a channel that is not configured; bit 0 of the PTZ
  // mask stays clear as well.
  EXPECT_EQ(entries[0].dwHavePTZ, 0u);

  EXPECT_EQ(std::string(cap.channel[1].szName), "Back");
  EXPECT_EQ(entries[1].dwHavePTZ, 1u);
  // TalkHalf is stored as 2 and talkfull as 1; either sets the channel's bit in the talk mask,
  // hence 0x6 for channels 1 and 2. The repeated ptz changes nothing.
  EXPECT_EQ(entries[1].dwTalk, 2u);
  EXPECT_EQ(state[1].byVideoLoss, 1);

  // An empty name does not overwrite the one from the profile list.
  EXPECT_EQ(std::string(cap.channel[2].szName), "CH3");
  EXPECT_EQ(entries[2].dwTalk, 1u);
  EXPECT_EQ(state[2].byVideoLoss, 0);
  EXPECT_EQ(state[2].byVideoLossMark, 0);

  EXPECT_EQ(state[3].byVideoLoss, 1);
  EXPECT_EQ(std::string(entries[3].szName), "Side");
  EXPECT_EQ(std::string(entries[4].szName), "");  // past the channel total

  EXPECT_EQ(block.dwPTZChannelMask, 0x2u);
  EXPECT_EQ(block.dwTalkChannelMask, 0x6u);
  for (uint32_t n = 0; n < 4; ++n) EXPECT_EQ(cap.channel[n].dwChannel, n);

  EXPECT_TRUE(
      log.Contains(">>NorVARuvuzEzu<< ERM ===== cam index(1) ability : PTZ, TalkHalf, ptz, \n"));
  // The line lists just the channels whose abilities were read: channel 0 is not configured and
  // channel 3 sent none.
  EXPECT_TRUE(log.Contains(">>NorVARuvuzEzu<< ERM ===== PTZ ENABLE :  cam(1:1), cam(2:0),\n"));
}

TEST_F(DeviceInfoTest, TalkMaskOfATalkBackRecorderStays) {
  const std::string device = R"({"channel_num":4,"talkback":"TalkFull",
      "stream_profile":{"items":["MainStream"]}})";
  Describe(device, kFourStreams, "{}", R"({"channel_param":{"items":[
      {"connect_status":"online","ability":["talkhalf"]},
      {"connect_status":"online","ability":["talkhalf"]},
      {"connect_status":"online","ability":["talkhalf"]}]}})");
  // The channels' abilities alone would give 0x7; the mask set by the device answer wins.
  EXPECT_EQ(core.ChannelBlock().dwTalkChannelMask, 0xFFFFu);
  EXPECT_EQ(core.Capability().wTalkBack, 0xFFFF);
}

TEST_F(DeviceInfoTest, ChannelNamesAreConvertedAndCut) {
  const std::string longName = "\xC3\xA9" + std::string(40, 'x');
  Describe(kFourChannels, kFourStreams, kFourStreams,
           R"({"channel_param":{"items":[{"channel_name":")" + longName +
               R"(","connect_status":"online"}]}})");
  const std::string converted = platform::Utf8ToAnsi(longName);
  EXPECT_EQ(std::string(core.Capability().channel[0].szName), converted.substr(0, 31));
  EXPECT_EQ(std::string(core.ChannelTable()->pEntries[0].szName), converted.substr(0, 31));
}

TEST_F(DeviceInfoTest, FailuresOfTheChannelQuery) {
  Describe(kFourChannels, kFourStreams, kFourStreams, R"({"channel_param":{"items":[]}})");
  for (const std::string& body :
       {Ok(R"({"channel_param":{"items":{}}})"), Ok("{}"), std::string("[")}) {
    Reply(kChannelInfo, body);
    EXPECT_EQ(core.GetChannelInfo(), 1) << body;
  }
  EXPECT_EQ(log.Count(">>NorIPCamKestrion<< login parse data failed\n"), 3u);
  Reply(kChannelInfo, "x", 404);
  EXPECT_EQ(core.GetChannelInfo(), 1);
  DeviceSessionTestAccess::DropApiClient(core);
  EXPECT_EQ(core.GetChannelInfo(), 1);
  EXPECT_TRUE(log.Contains(">>VARUvuzEzu<< http NULL error (GetChannelInfo)\n"));
  // The names from the profile list are in place before the request.
  EXPECT_EQ(std::string(core.Capability().channel[3].szName), "CH4");
}

TEST_F(DeviceInfoTest, MacAddressText) {
  struct Case {
    std::string text;
    std::array<uint8_t, 6> bytes;
  };
  // Pairs are read at fixed positions 0, 3, 6 and so on, whatever stands between them:
  // 001A2B3C4D5E yields 00, A2, 3C, D5 and then zeros. A bad digit counts as 0, so 1g is 0x10.
  // Missing pairs are zeroed, not left from the previous row.
  const Case cases[] = {
      {"00:1A:2b:3C:4d:5E", {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
      {"", {0, 0, 0, 0, 0, 0}},
      {"00-1A-2B", {0x00, 0x1A, 0x2B, 0, 0, 0}},
      {"zz:1g:FF:ff:0", {0x00, 0x10, 0xFF, 0xFF, 0x00, 0x00}},
      {"001A2B3C4D5E", {0x00, 0xA2, 0x3C, 0xD5, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(core.CompleteCapabilityRecord(c.text));
    EXPECT_EQ(std::memcmp(core.Capability().byMacAddress, c.bytes.data(), 6), 0) << c.text;
  }
}

TEST_F(DeviceInfoTest, ChannelMaskFromTheTableOrTheCameraCount) {
  core.Capability().num_camera = 40;
  core.CompleteCapabilityRecord("");
  // Shifting a 32-bit one by 40 is undefined in C++, so counts of 32 and more need a full mask of
  // their own; 3 cameras give binary 111.
  EXPECT_EQ(core.ChannelBlock().dwChannelMask, 0xFFFFFFFFu);
  core.Capability().num_camera = 3;
  core.CompleteCapabilityRecord("");
  EXPECT_EQ(core.ChannelBlock().dwChannelMask, 0x7u);

  // With the table: channels with video only.
  Describe(kFourChannels,
           R"({"channel_info":{"CH1":{"resolution":"1x1"},"CH2":{},"CH3":{"resolution":"1x1"}}})",
           "{}", R"({"channel_param":{"items":[]}})");
  core.CompleteCapabilityRecord("");
  // CH1 and CH3 have a resolution: bits 0 and 2, 1 + 4 = 5. CH2 has none and CH4 is absent, so the
  // camera count of 4 no longer decides.
  EXPECT_EQ(core.ChannelBlock().dwChannelMask, 0x5u);
  EXPECT_EQ(core.ChannelBlock().dwFixed20, 1u);
}

}  // namespace
