/*
 * Checks how device information and the main and sub stream answers become one flat list of
 * profiles, a channel table and the list's own channel counts. With both streams, channel position
 * k has its main profile at 2k and its sub profile at 2k + 1; with one stream it has a single
 * place at k. A place that no answer fills keeps an empty token. StreamProfileTest loads device
 * information first, because it gives the channel counts and stream kinds that size the list.
 * StreamProfileResponseTest calls the parser directly on a list it allocates itself.
 */
#include <cstring>
#include <vector>

#include "session_test_support.h"

namespace {

constexpr char kMain[] = "/API/StreamConfig/MainStream/Get";
constexpr char kSub[] = "/API/StreamConfig/SubStream/Get";

// "channel_info" members key1..keyN (prefix + number), each with member.
std::string Channels(const char* prefix, int from, int to, const std::string& member) {
  // The member text is raw JSON and is repeated unchanged for each number: "CH", 1 to 2 and {}
  // give "CH1":{},"CH2":{}. A range with from above to gives an empty text.
  std::string out;
  for (int i = from; i <= to; ++i) {
    if (!out.empty()) out += ",";
    out += "\"" + std::string(prefix) + std::to_string(i) + "\":" + member;
  }
  return out;
}

// Takes members without outer braces, so lists with different prefixes can be joined by commas
// first.
std::string Info(const std::string& members) {
  return R"({"channel_info":{)" + members + "}}";
}

// The items argument is a raw JSON array, while the type is quoted here.
std::string Device(int channels, int analog, const std::string& items,
                   const std::string& type = "NR-T") {
  return R"({"channel_num":)" + std::to_string(channels) + R"(,"analog_channel_num":)" +
         std::to_string(analog) + R"(,"device_type":")" + type + R"(","stream_profile":{"items":)" +
         items + "}}";
}

constexpr char kBoth[] = R"(["MainStream","SubStream"])";
constexpr char kMainHd[] =
    R"({"resolution":"1920x1080","video_encode_type":"H.264","fps":25,"bitrate":4096,
        "i_frame_interval":50,"audio":false})";
// Bitrate and key frame interval are left out on purpose: the tests expect -1 for them.
constexpr char kSubSd[] = R"({"resolution":"704x576","video_encode_type":"H.265","fps":15})";

class StreamProfileTest : public SessionTest {
 protected:
  // The device text is wrapped in a success answer here, but main and sub must be whole answers,
  // so that a test can also pass failing ones. The result is that of the stream query; a failed
  // device query only marks the test as failed.
  bool Load(const std::string& device, const std::string& main, const std::string& sub) {
    Reply("/API/Login/DeviceInfo/Get", Ok(device));
    Reply(kMain, main);
    Reply(kSub, sub);
    EXPECT_EQ(core.GetDeviceInfo(), 0);
    return core.GetStreamConfig();
  }
  std::string Token(uint32_t index) const {
    if (index >= core.ProfileCount()) return "<none>";
    return core.Profiles()[index].profile_token;
  }
};

// Eight channels with two streams give 16 profiles. Both profiles of a channel carry the same
// position, so indexes 6 and 7 belong to position 3, which is CH4.
TEST_F(StreamProfileTest, EightAnalogChannelsWithBothStreams) {
  ASSERT_TRUE(Load(Device(8, 0, kBoth), Ok(Info(Channels("CH", 1, 8, kMainHd))),
                   Ok(Info(Channels("CH", 1, 8, kSubSd)))));
  ASSERT_EQ(core.ProfileCount(), 16u);
  for (uint32_t k = 0; k < 8; ++k) {
    const StreamProfile& main = core.Profiles()[2 * k];
    const StreamProfile& sub = core.Profiles()[2 * k + 1];
    EXPECT_EQ(std::string(main.profile_token), "CH" + std::to_string(k + 1) + "_0");
    EXPECT_EQ(std::string(sub.profile_token), "CH" + std::to_string(k + 1) + "_1");
    EXPECT_EQ(main.channel_position, static_cast<int32_t>(k));
    EXPECT_EQ(sub.channel_position, static_cast<int32_t>(k));
    EXPECT_EQ(core.ChannelTable()->pEntries[k].dwHaveVideo, 1u);
    EXPECT_EQ(core.ChannelTable()->pEntries[k].dwChannel, k);
  }
  const StreamProfile& p = core.Profiles()[6];
  EXPECT_EQ(std::string(p.codec_name), "H264");
  EXPECT_EQ(p.width, 1920);
  EXPECT_EQ(p.height, 1080);
  EXPECT_EQ(p.fps, 25);
  EXPECT_EQ(p.bitrate, 4096);
  EXPECT_EQ(p.gop, 50);
  EXPECT_EQ(p.reserved_304, -1);
  EXPECT_EQ(p.reserved_288, 0.0f);
  EXPECT_EQ(std::string(p.rtsp_url), "");
  const StreamProfile& s = core.Profiles()[7];
  EXPECT_EQ(std::string(s.codec_name), "H265");
  // Numbers missing from the answer read as -1, not 0.
  EXPECT_EQ(s.bitrate, -1);
  EXPECT_EQ(s.gop, -1);

  EXPECT_EQ(core.GetChannelKey(3), "CH4");
  // One past the last channel gives an empty key instead of a read outside the list.
  EXPECT_EQ(core.GetChannelKey(8), "");
  EXPECT_EQ(core.ChannelTable()->dwTotalCam, 8u);
  EXPECT_EQ(core.ProfileChannelTotal(), 8);
  EXPECT_EQ(core.ProfileChannelAnalog(), 8);
  EXPECT_EQ(core.ProfileChannelNetwork(), 0u);
  EXPECT_EQ(core.ChannelBlock().wAudio1Way, 0);
}

// The main answer lacks CH5, so its analog scan ends after CH4 and CH6 to CH8 are dropped. IP_CH1
// then takes position 4, index 2 * 4 = 8. Position 4 thus pairs the main stream of IP_CH1 with the
// sub stream of CH5, and the counts come out as 4 + 1 = 5.
TEST_F(StreamProfileTest, MissingMainChannelEndsTheAnalogPart) {
  const std::string main = Channels("CH", 1, 4, kMainHd) + "," + Channels("CH", 6, 8, kMainHd) +
                           "," + Channels("IP_CH", 1, 1, kMainHd);
  ASSERT_TRUE(Load(Device(8, 0, kBoth), Ok(Info(main)), Ok(Info(Channels("CH", 1, 8, kSubSd)))));
  EXPECT_EQ(Token(6), "CH4_0");
  EXPECT_EQ(Token(8), "IP_CH1_0");  // network cameras follow at position 4
  EXPECT_EQ(core.Profiles()[8].channel_position, 4);
  EXPECT_EQ(Token(10), "");
  EXPECT_EQ(Token(9), "CH5_1");  // the sub answer keeps every analog place
  EXPECT_EQ(Token(15), "CH8_1");
  EXPECT_EQ(core.ProfileChannelTotal(), 5);
  EXPECT_EQ(core.ProfileChannelAnalog(), 4);
  EXPECT_EQ(core.ProfileChannelNetwork(), 1u);
}

// The profile list keeps its own counts; the device's counts still limit
// the channel names and give the video-source count.
TEST_F(StreamProfileTest, ProfileCountsLeaveTheDeviceCountsAlone) {
  ASSERT_TRUE(Load(Device(36, 16, kBoth), Ok(Info(Channels("CH", 1, 4, kMainHd))),
                   Ok(Info(Channels("CH", 1, 4, kSubSd)))));
  EXPECT_EQ(core.ProfileChannelTotal(), 4);
  EXPECT_EQ(core.ProfileChannelAnalog(), 4);
  EXPECT_EQ(core.ProfileChannelNetwork(), 0);
  // The device reports 36 channels, 16 of them analog, which leaves 20 network channels; the total
  // of 56 equals 36 + 20.
  EXPECT_EQ(core.ChannelTotal(), 56);
  EXPECT_EQ(core.AnalogChannelCount(), 16);
  EXPECT_EQ(core.IPChannelCount(), 20u);
  std::string items;
  // Fills every place the device total allows. If the name limit followed the profile list's count
  // of 4, entry 55 would stay unnamed.
  for (int n = 1; n <= 56; ++n) {
    if (!items.empty()) items += ",";
    items += R"({"channel_name":"Cam )" + std::to_string(n) + R"(","connect_status":"Online"})";
  }
  Reply("/API/Login/ChannelInfo/Get", Ok(R"({"channel_param":{"items":[)" + items + "]}}"));
  ASSERT_EQ(core.GetChannelInfo(), 0);
  EXPECT_STREQ(core.ChannelTable()->entries[55].szName, "Cam 56");

  // A second load on the same core: ten channels reach the list, but the source count still
  // follows the 16 the device reported.
  ASSERT_TRUE(Load(Device(16, 0, kBoth), Ok(Info(Channels("CH", 1, 10, kMainHd))),
                   Ok(Info(Channels("CH", 1, 10, kSubSd)))));
  EXPECT_EQ(core.ProfileChannelTotal(), 10);
  uint32_t sources = 0;
  ASSERT_TRUE(core.GetAnalogCamCount(&sources));
  EXPECT_EQ(sources, 16u);
}

// The 36 channels with two streams give 72 places. Network cameras follow the 16 analog channels,
// so IP_CH1 starts at 2 * 16 = 32 and IP_CH20 at 2 * 35 = 70.
TEST_F(StreamProfileTest, HybridRecorderWithNetworkCameras) {
  const std::string ipNoCodec = R"({"resolution":"1280x720"})";
  const std::string main =
      Channels("CH", 1, 16, kMainHd) + "," + Channels("IP_CH", 1, 20, ipNoCodec);
  const std::string sub = Channels("CH", 1, 16, kSubSd) + "," + Channels("IP_CH", 1, 20, ipNoCodec);
  ASSERT_TRUE(Load(Device(36, 16, kBoth), Ok(Info(main)), Ok(Info(sub))));
  ASSERT_EQ(core.ProfileCount(), 72u);
  EXPECT_EQ(Token(30), "CH16_0");
  EXPECT_EQ(Token(32), "IP_CH1_0");
  EXPECT_EQ(Token(70), "IP_CH20_0");
  EXPECT_EQ(Token(71), "IP_CH20_1");
  // Network cameras of the main answer default to H.264; the sub answer's do not.
  EXPECT_EQ(std::string(core.Profiles()[70].codec_name), "H264");
  EXPECT_EQ(std::string(core.Profiles()[71].codec_name), "");
  // Both answers leave out the codec for IP_CH7, yet the line appears once, because only the main
  // answer applies the default.
  EXPECT_EQ(log.Count(">>VARUvuzEzu<< CKestrionHttpParser::ERMGetMainStreamConfigResponse ch "
                      "video_encode_type NULL (IP_CH7) Set to default H264"),
            1u);
  EXPECT_EQ(core.ProfileChannelTotal(), 36);
  EXPECT_EQ(core.ProfileChannelAnalog(), 16);
  EXPECT_EQ(core.ProfileChannelNetwork(), 20u);
  EXPECT_EQ(core.ChannelTable()->pEntries[35].dwHaveVideo, 1u);
  EXPECT_EQ(core.ChannelTable()->pEntries[35].dwChannel, 35u);
  EXPECT_EQ(core.GetChannelKey(16), "IP_CH1");
}

// With one stream the list is not interleaved: channel k sits at index k, and the stream that is
// not listed is never requested.
TEST_F(StreamProfileTest, OneStreamPerChannel) {
  ASSERT_TRUE(Load(Device(4, 0, R"(["MainStream"])"), Ok(Info(Channels("CH", 1, 4, kMainHd))),
                   Ok(Info(Channels("CH", 1, 4, kSubSd)))));
  ASSERT_EQ(core.ProfileCount(), 4u);
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(Token(k), "CH" + std::to_string(k + 1) + "_0");
  EXPECT_EQ(RequestCount(kSub), 0u);
  EXPECT_EQ(core.GetChannelKey(2), "CH3");

  // A second core repeats this with only the sub stream. The places are again 0 to 3, but the
  // tokens end in _1, so the suffix follows the stream kind and not the index.
  CKestrionCore subOnly;
  DeviceSessionTestAccess::Attach(subOnly, recorder.port(), kIndex, "CH1_0");
  Reply("/API/Login/DeviceInfo/Get", Ok(Device(4, 0, R"(["SubStream"])")));
  ASSERT_EQ(subOnly.GetDeviceInfo(), 0);
  ASSERT_TRUE(subOnly.GetStreamConfig());
  ASSERT_EQ(subOnly.ProfileCount(), 4u);
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(std::string(subOnly.Profiles()[k].profile_token),
              "CH" + std::to_string(k + 1) + "_1");
  }
}

// A device with neither known stream is not an error: the query succeeds with a null list, and the
// main stream is not requested.
TEST_F(StreamProfileTest, NoStreamsGiveAnEmptyList) {
  EXPECT_TRUE(Load(Device(4, 0, R"(["MobileStream"])"), Ok("{}"), Ok("{}")));
  EXPECT_EQ(core.ProfileCount(), 0u);
  EXPECT_EQ(core.Profiles(), nullptr);
  EXPECT_EQ(RequestCount(kMain), 0u);
  EXPECT_EQ(core.GetChannelKey(0), "");
}

TEST_F(StreamProfileTest, AudioChannels) {
  // True and the number 1 count as audio, while the text "yes" does not. CH2 and CH3 set bits 1
  // and 2, which gives the mask 0x6.
  const std::string main = R"("CH1":{"audio":false},"CH2":{"audio":true},"CH3":{"audio":1},
      "CH4":{"audio":"yes"})";
  ASSERT_TRUE(Load(Device(4, 0, R"(["MainStream"])"), Ok(Info(main)), "{}"));
  EXPECT_EQ(core.AudioChannelMask(), 0x6u);
  // This field is all or nothing: one channel with audio sets every bit, so it cannot tell which
  // channel it was.
  EXPECT_EQ(core.ChannelBlock().wAudio1Way, 0xFFFF);
  EXPECT_EQ(core.ChannelTable()->pEntries[1].dwHaveAudio, 1u);
  EXPECT_EQ(core.ChannelTable()->pEntries[3].dwHaveAudio, 0u);
  // No video without a resolution text.
  EXPECT_EQ(core.ChannelTable()->pEntries[1].dwHaveVideo, 0u);

  // Loading again on the same core must clear the mask and the field, or audio from the earlier
  // answer would remain.
  ASSERT_TRUE(
      Load(Device(4, 0, R"(["MainStream"])"), Ok(Info(Channels("CH", 1, 4, kMainHd))), "{}"));
  EXPECT_EQ(core.AudioChannelMask(), 0u);
  EXPECT_EQ(core.ChannelBlock().wAudio1Way, 0);
}

// The resolution is split at x or X and each side is read as a leading number, so " 704x 576p"
// gives 704 and 576, and "abcx12" gives 0 and 12. Without a separator the whole text is the
// height; with nothing before it, both values stay -1. The video flag needs only a resolution that
// is a text, even one that yields no size.
TEST_F(StreamProfileTest, ResolutionCodecAndNumberTexts) {
  struct Case {
    std::string member;
    int32_t width, height;
    std::string codec;
    bool video;
  };
  // Codec texts map to short names: "H.265+" becomes H265 and MJPEG becomes MJPG. An unknown one
  // such as H.266 gives an empty name.
  const Case cases[] = {
      {R"({"resolution":"1920x1080","video_encode_type":"h.264"})", 1920, 1080, "H264", true},
      {R"({"resolution":"1920X1080","video_encode_type":"H.265+"})", 1920, 1080, "H265", true},
      {R"({"resolution":"x1080","video_encode_type":"MJPEG"})", -1, -1, "MJPG", true},
      {R"({"resolution":"1080","video_encode_type":"H.266"})", 0, 1080, "", true},
      {R"({"resolution":" 704x 576p"})", 704, 576, "", true},
      {R"({"resolution":"abcx12"})", 0, 12, "", true},
      {R"({"resolution":1920,"video_encode_type":264})", -1, -1, "", false},
      {R"({"fps":"25","bitrate":1.5})", -1, -1, "", false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Load(Device(1, 0, R"(["MainStream"])"), Ok(Info(R"("CH1":)" + c.member)), "{}"));
    const StreamProfile& p = core.Profiles()[0];
    EXPECT_EQ(p.width, c.width) << c.member;
    EXPECT_EQ(p.height, c.height) << c.member;
    EXPECT_EQ(std::string(p.codec_name), c.codec) << c.member;
    // No row gives fps as a JSON number; the text "25" is not converted.
    EXPECT_EQ(p.fps, -1) << c.member;
    EXPECT_EQ(core.ChannelTable()->pEntries[0].dwHaveVideo, c.video ? 1u : 0u) << c.member;
  }
}

// A main answer that arrives but cannot be used does not stop the query. The codes tell apart a
// body that is not JSON (-1), a result other than success (-2) and missing or null data (-3).
TEST_F(StreamProfileTest, AnswersThatFailAreLoggedAndSkipped) {
  struct Case {
    std::string main;
    int32_t ret;
  };
  const Case cases[] = {
      {"<html>", -1},
      {R"({"result":"fail","data":{}})", -2},
      {R"({"result":"success"})", -3},
      {R"({"result":"success","data":null})", -3},
  };
  for (const Case& c : cases) {
    recorder.ClearRequests();
    EXPECT_TRUE(Load(Device(2, 0, kBoth), c.main, Ok(Info(Channels("CH", 1, 2, kSubSd)))));
    EXPECT_TRUE(log.Contains(
        ">>VARUvuzEzu<< parse response failed (GetStreamConfig) [profile list] ret = (" +
        std::to_string(c.ret) + ")"))
        << c.main;
    EXPECT_EQ(Token(0), "");
    // The sub answer is still read into its own places, but the channel total comes from the main
    // answer and stays 0.
    EXPECT_EQ(Token(1), "CH1_1");
    EXPECT_EQ(core.ProfileChannelTotal(), 0);
  }
}

// An HTTP failure, unlike an unusable body, ends the query at once and returns false.
TEST_F(StreamProfileTest, FailedCallEndsTheQuery) {
  Reply("/API/Login/DeviceInfo/Get", Ok(Device(2, 0, kBoth)));
  ASSERT_EQ(core.GetDeviceInfo(), 0);
  Reply(kMain, "expired", 401);
  EXPECT_FALSE(core.GetStreamConfig());
  EXPECT_TRUE(
      log.Contains(">>VARUvuzEzu<< http request excep error (GetStreamConfig) "
                   "(/API/StreamConfig/MainStream/Get)"));
  EXPECT_EQ(RequestCount(kSub), 0u);
  // The list was already sized before the request (2 channels with 2 streams), so callers find
  // four empty places, not a null list.
  ASSERT_EQ(core.ProfileCount(), 4u);
  EXPECT_EQ(Token(1), "");

  DeviceSessionTestAccess::DropApiClient(core);
  EXPECT_FALSE(core.GetStreamConfig());
  EXPECT_TRUE(log.Contains(">>VARUvuzEzu<< http NULL error (GetStreamConfig)\n"));
}

// Models containing 3274 or 3233 have a fixed budget whatever the counts. "qmd5" adds them, 20 +
// 16 = 36, while "qmt5" gives 8 for the same counts. The sum is kept in 16 bits, so 65535 + 2
// wraps to 1.
TEST_F(StreamProfileTest, ChannelBudgetByModel) {
  CKestrionHttpParser parser(4);
  struct Case {
    std::string type;
    uint32_t ip, analog, budget;
  };
  const Case cases[] = {
      {"nr-qmd3274", 4, 4, 24}, {"qmt3274", 0, 0, 24}, {"qmd3233-x", 4, 4, 20},
      {"qmt3233", 0, 0, 20},    {"qmt5", 20, 16, 8},   {"qmd5", 20, 16, 36},
      {"", 65535, 2, 1},  // a 16-bit count
  };
  for (const Case& c : cases) {
    parser.SetDeviceType(c.type);
    EXPECT_EQ(parser.ChannelBudget(c.ip, c.analog), c.budget) << c.type;
  }
}

// The analog limit can differ between the two answers of one load. Here the device reports no
// analog channels, and the main answer still fills all 24 places.
TEST_F(StreamProfileTest, AnalogCountsHandedToEachAnswer) {
  // A hybrid model: the sub answer covers the model's 16 analog channels.
  ASSERT_TRUE(Load(Device(24, 0, kBoth, "NR-QMD3234"), Ok(Info(Channels("CH", 1, 24, kMainHd))),
                   Ok(Info(Channels("CH", 1, 24, kSubSd)))));
  EXPECT_EQ(core.HybridAnalogCount(), 16u);
  // Position 15 is the last with a sub profile, at index 31. Index 33 stays empty although the sub
  // answer lists CH17.
  EXPECT_EQ(Token(2 * 15 + 1), "CH16_1");
  EXPECT_EQ(Token(2 * 16 + 1), "");
  EXPECT_EQ(Token(2 * 23), "CH24_0");

  // The second series: the sub answer covers every channel.
  CKestrionCore series;
  DeviceSessionTestAccess::Attach(series, recorder.port(), kIndex, "CH1_0");
  // Only two channels are reported as analog, yet the sub answer fills CH8 at index 2 * 7 + 1 =
  // 15.
  Reply("/API/Login/DeviceInfo/Get", Ok(Device(8, 2, kBoth, "TWMT276")));
  Reply(kMain, Ok(Info(Channels("CH", 1, 2, kMainHd))));
  Reply(kSub, Ok(Info(Channels("CH", 1, 8, kSubSd))));
  ASSERT_EQ(series.GetDeviceInfo(), 0);
  ASSERT_TRUE(series.GetStreamConfig());
  EXPECT_EQ(std::string(series.Profiles()[15].profile_token), "CH8_1");
}

// The reported channel count sizes the list, so the extra names in an answer must be ignored. Two
// channels with two streams leave four places, and the total stops at 2.
TEST_F(StreamProfileTest, NoWritePastTheList) {
  // A recorder that lists far more channels than it reports.
  const std::string main =
      Channels("CH", 1, 300, kMainHd) + "," + Channels("IP_CH", 1, 300, kMainHd);
  ASSERT_TRUE(Load(Device(2, 1, kBoth), Ok(Info(main)), Ok(Info(main))));
  ASSERT_EQ(core.ProfileCount(), 4u);
  EXPECT_EQ(Token(2), "CH2_0");
  EXPECT_EQ(core.ProfileChannelTotal(), 2);

  // The channel table holds at most 256 channels, and the CH names stop there too. The list itself
  // has 600 places, so IP_CH1 follows at position 256, index 512.
  ASSERT_TRUE(Load(Device(300, 0, kBoth), Ok(Info(main)), Ok("{}")));
  EXPECT_EQ(core.ChannelTable()->dwTotalCam, 256u);
  EXPECT_EQ(Token(2 * 255), "CH256_0");
  EXPECT_EQ(Token(2 * 256), "IP_CH1_0");
}

// The stand-alone query's parser, over a list it sizes as channels x streams.
class StreamProfileResponseTest : public testing::Test {
 protected:
  // Spare entries behind the list; a write past its end lands here and can be detected.
  static constexpr uint32_t kGuard = 2;

  // A list of count profiles followed by guard entries that must stay zero.
  void Allocate(uint32_t count) {
    count_ = count;
    // Every entry is reset to zero, so nothing remains from an earlier parse. The audio mask is
    // not reset here.
    storage_.assign(count + kGuard, StreamProfile{});
  }
  // Compares whole entries byte by byte, so a stray write to any field is noticed.
  bool GuardsUntouched() const {
    static const StreamProfile zero{};
    for (uint32_t i = count_; i < storage_.size(); ++i) {
      if (std::memcmp(&storage_[i], &zero, sizeof(zero)) != 0) return false;
    }
    return true;
  }
  // The parser is given count_ and not the real storage size, so it has no knowledge of the guard
  // entries. Stream 1 is main and 2 is sub. The audio mask is updated in place.
  int32_t Parse(const std::string& text, uint32_t channels, int32_t stream) {
    return parser_.GetStreamProfileResponse(text, channels, stream, storage_.data(), count_,
                                            audio_);
  }
  std::string Token(uint32_t i) const { return storage_[i].profile_token; }

  CKestrionHttpParser parser_;
  std::vector<StreamProfile> storage_;
  uint32_t count_ = 0;
  uint32_t audio_ = 0;
};

// Six places for three channels mean two streams, so the first parse fills the even indexes and
// the second the odd ones without disturbing them. CH3's sub profile is at 2 * 2 + 1 = 5.
TEST_F(StreamProfileResponseTest, BothStreamsInterleave) {
  Allocate(6);
  const std::string answer = Ok(Info(Channels("CH", 1, 3, kMainHd)));
  EXPECT_EQ(Parse(answer, 3, 1), 1);
  EXPECT_EQ(Parse(answer, 3, 2), 1);
  EXPECT_EQ(Token(0), "CH1_0");
  EXPECT_EQ(Token(1), "CH1_1");
  EXPECT_EQ(Token(4), "CH3_0");
  EXPECT_EQ(Token(5), "CH3_1");
  EXPECT_EQ(storage_[5].channel_position, 2);
  EXPECT_EQ(storage_[5].width, 1920);
  EXPECT_EQ(std::string(storage_[5].codec_name), "H264");
  EXPECT_TRUE(GuardsUntouched());
}

// Four places for four channels mean one stream, so profiles go to index k for either kind. Using
// 2k + 1 for the sub stream would run past the end from the third channel on.
TEST_F(StreamProfileResponseTest, OneStreamListsStayInside) {
  const std::string answer = Ok(Info(Channels("CH", 1, 4, kMainHd)));
  Allocate(4);
  EXPECT_EQ(Parse(answer, 4, 1), 1);
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(Token(k), "CH" + std::to_string(k + 1) + "_0");
  EXPECT_TRUE(GuardsUntouched());

  Allocate(4);  // only a sub stream
  EXPECT_EQ(Parse(answer, 4, 2), 1);
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(Token(k), "CH" + std::to_string(k + 1) + "_1");
  EXPECT_TRUE(GuardsUntouched());

  // The fourth channel has no place here. It is dropped, and the result is still 1.
  Allocate(3);  // a list shorter than the channels
  EXPECT_EQ(Parse(answer, 4, 2), 1);
  EXPECT_TRUE(GuardsUntouched());
}

// CH2 has no resolution, so it does not use up one of the two requested channels and CH3 moves
// into its place at index 2. The stored position still follows the channel number, so place and
// position differ here.
TEST_F(StreamProfileResponseTest, ChannelsWithoutVideoGiveUpTheirPlace) {
  Allocate(4);
  const std::string answer = Ok(Info(
      R"("CH1":{"resolution":"1x1","audio":true},"CH2":{"video_encode_type":"mjpeg"},
         "CH3":{"resolution":"2x2"})"));
  EXPECT_EQ(Parse(answer, 2, 1), 1);
  EXPECT_EQ(Token(0), "CH1_0");
  EXPECT_EQ(Token(2), "CH3_0");
  EXPECT_EQ(storage_[2].channel_position, 2);
  EXPECT_EQ(std::string(storage_[2].codec_name), "MJPG");  // left from CH2 in that place
  EXPECT_EQ(audio_, 0x1u);
}

// An unknown stream kind gives -4, and asking for three channels when the answer holds two gives
// -5. The codes -1 to -3 mean the same as in the session's log. Zero channels count as success.
TEST_F(StreamProfileResponseTest, Results) {
  Allocate(4);
  const std::string two = Ok(Info(Channels("CH", 1, 2, kMainHd)));
  EXPECT_EQ(Parse(two, 2, 3), -4);
  EXPECT_EQ(Parse(two, 3, 1), -5);
  EXPECT_EQ(Parse("nope", 2, 1), -1);
  EXPECT_EQ(Parse(R"({"result":"no","data":{}})", 2, 1), -2);
  EXPECT_EQ(Parse(R"({"result":"success","data":5})", 2, 1), -3);
  EXPECT_EQ(Parse(two, 0, 1), 1);

  Allocate(80);
  // Starts from an empty mask, so the bits seen below come from this parse alone.
  audio_ = 0;
  EXPECT_EQ(Parse(Ok(Info(Channels("CH", 1, 40, R"({"resolution":"1x1","audio":true})"))), 40, 1),
            1);
  // The mask has 32 bits for 40 channels with audio; channels past the 32nd have no bit of their
  // own.
  EXPECT_EQ(audio_, 0xFFFFFFFFu);
}

}  // namespace
