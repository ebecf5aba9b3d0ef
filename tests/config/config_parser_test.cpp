// The configuration answers read into host records and the request bodies
// built from host values.
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/camera_attribute_parser.h"
#include "config/json_string.h"
#include "config/motion_config_parser.h"
#include "config/record_config_parser.h"
#include "config/video_setting_parser.h"
#include "debug_log_capture.h"

namespace {

// A text that does not parse fails the test through EXPECT only, so the caller goes on with
// whatever root holds; the failure message carries both the text and the reader's errors.
Json::Value ParseJson(const std::string& text) {
  Json::Value root;
  std::string errors;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &errors)) << text << "\n"
                                                                                     << errors;
  return root;
}

// A stream answer for CH1 whose members are given as JSON text.
std::string StreamAnswer(const std::string& members) {
  // The four closing braces end CH1, channel_info, data and the root, so members has to be a bare
  // member list without braces of its own.
  return R"({"result":"success","data":{"channel_info":{"CH1":{)" + members + "}}}}";
}

// Holds the members an accepted answer needs in PreDefined mode; custom_bitrate is left out
// because that mode does without it.
constexpr char kFullStream[] =
    R"("video_encode_type":"H.265","resolution":"1280 x 720","i_frame_interval":50,"fps":25,)"
    R"("bitrate_control":"CBR","bitrate":2048,"bitrate_mode":"PreDefined",)"
    R"("video_quality":"Higher")";

struct Parsed {
  int32_t ret;
  VideoSetting setting;
  int32_t mode;
  int32_t bitrate;
};

// The outputs start at -7, a value none of the answers carries, so a test can tell an output that
// was written from one that was left alone. The answer goes into entry 0 and no slot is passed, so
// the text is parsed on each call.
Parsed ParseStream(const std::string& text) {
  Parsed p{};
  std::memset(&p.setting, 0, sizeof(p.setting));
  p.mode = -7;
  p.bitrate = -7;
  p.ret = GetVideoSettingResponse(p.setting, 0, text, nullptr, &p.mode, &p.bitrate);
  return p;
}

TEST(VideoSettingParserTest, FullAnswerFillsEveryCopy) {
  const Parsed p = ParseStream(StreamAnswer(kFullStream));
  ASSERT_EQ(p.ret, 1);
  const VideoStreamSetting& e = p.setting.stream[0];
  // H.265 is kept in the record as codec id 28, H.264 as 6.
  EXPECT_EQ(e.codec_id, 28);
  EXPECT_EQ(e.width, 1280);
  EXPECT_EQ(e.height, 720);
  EXPECT_EQ(e.gop, 50);
  // The record counts rate control the other way round from the write parameters: "CBR" reads as 2
  // and "VBR" as 1, while StreamConfigParams uses 1 for CBR and 2 for VBR.
  EXPECT_EQ(e.rate_control, 2);
  EXPECT_EQ(e.quality, 2);
  // The record holds the frame rate and the bitrate four times each. One reported value has to
  // reach all four, or code that looks at a different copy would see a stale number.
  for (int32_t fps : {e.vbr_fps, e.cbr_fps, e.alt_fps_1, e.alt_fps_2}) EXPECT_EQ(fps, 25);
  for (int32_t b : {e.vbr_bitrate, e.cbr_bitrate, e.alt_bitrate_1, e.alt_bitrate_2}) {
    EXPECT_EQ(b, 2048);
  }
  // Mode 0 stands for PreDefined and 1 for UserDefined.
  EXPECT_EQ(p.mode, 0);
  EXPECT_EQ(p.bitrate, 2048);
}

// In UserDefined mode two rates are in play: custom_bitrate (777) goes into the record's copies,
// while the separate output still reports the plain bitrate member (1024). The lower case codec
// and rate control words show that both are matched without regard to case.
TEST(VideoSettingParserTest, UserDefinedBitrateReplacesTheCopiesButNotTheOutput) {
  const Parsed p = ParseStream(StreamAnswer(
      R"("video_encode_type":"h.264","resolution":"640x480","fps":30000,"bitrate_control":"vbr",)"
      R"("bitrate":1024,"bitrate_mode":"UserDefined","custom_bitrate":777)"));
  ASSERT_EQ(p.ret, 1);
  const VideoStreamSetting& e = p.setting.stream[0];
  EXPECT_EQ(e.codec_id, 6);
  EXPECT_EQ(e.rate_control, 1);
  EXPECT_EQ(e.gop, 0);  // not reported
  // A rate given in thousandths is stored as it came; bringing it down to 30 is not part of
  // reading the answer.
  EXPECT_EQ(e.cbr_fps, 30000);
  EXPECT_EQ(e.vbr_bitrate, 777);
  EXPECT_EQ(e.alt_bitrate_2, 777);
  EXPECT_EQ(p.mode, 1);
  EXPECT_EQ(p.bitrate, 1024);
  EXPECT_EQ(e.quality, 0);  // no quality word: left as it was
}

// One "resolution" text and the size the record must hold afterwards.
struct ResolutionCase {
  const char* text;
  int32_t width;
  int32_t height;
};

class ResolutionTest : public testing::TestWithParam<ResolutionCase> {};

TEST_P(ResolutionTest, SplitsAtTheFirstX) {
  const ResolutionCase& c = GetParam();
  VideoSetting setting;
  std::memset(&setting, 0, sizeof(setting));
  // The start size of 11 by 22 separates a text that leaves the record alone from one that is read
  // as 0.
  setting.stream[0].width = 11;
  setting.stream[0].height = 22;
  const std::string text =
      StreamAnswer(std::string(R"("video_encode_type":"H.264","resolution":")") + c.text +
                   R"(","fps":25,"bitrate_control":"CBR","bitrate_mode":"PreDefined")");
  int32_t mode = 0;
  int32_t bitrate = 0;
  ASSERT_EQ(GetVideoSettingResponse(setting, 0, text, nullptr, &mode, &bitrate), 1);
  EXPECT_EQ(setting.stream[0].width, c.width);
  EXPECT_EQ(setting.stream[0].height, c.height);
}

// None of these texts is an error: the parser returns 1 for each. An empty part before the x
// leaves the old size in place, a text without an x gives width 0 and its number as the height,
// and parts that are not numbers read as 0.
INSTANTIATE_TEST_SUITE_P(Table, ResolutionTest,
                         testing::Values(ResolutionCase{"1280 x 720", 1280, 720},
                                         ResolutionCase{"1920x1080", 1920, 1080},
                                         ResolutionCase{"1920X1080", 1920, 1080},
                                         ResolutionCase{"x720", 11, 22},
                                         ResolutionCase{"720", 0, 720},
                                         ResolutionCase{"abc x def", 0, 0}));

// Reading ignores case and folds "Lowest" and "Lower" into 5, and a word it does not know, or an
// empty one, becomes 3. Writing 5 gives "Lower", so a recorder that reported "Lowest" gets "Lower"
// back.
TEST(VideoSettingParserTest, QualityWordsBothWays) {
  const std::pair<const char*, int32_t> read[] = {{"Lowest", 5}, {"LOWER", 5},  {"low", 4},
                                                  {"Medium", 3}, {"Higher", 2}, {"HIGHEST", 1},
                                                  {"best", 3},   {"", 3}};
  for (const auto& [word, quality] : read) EXPECT_EQ(QualityFromText(word), quality) << word;
  const std::pair<int32_t, const char*> write[] = {{1, "Highest"}, {2, "Higher"}, {3, "Medium"},
                                                   {4, "Low"},     {5, "Lower"},  {0, "Medium"},
                                                   {7, "Medium"}};
  for (const auto& [quality, word] : write) {
    // The piece starts with its own comma, so it can only be appended after another member.
    EXPECT_EQ(QualityMember(quality), std::string(",\"video_quality\":\"") + word + "\"");
  }
}

// Four conversions are pinned here: codec text to codec id, codec id to the write parameter's
// codec, codec id to the condensed codec type, and the frame rate scale.
TEST(VideoSettingParserTest, CodecMappings) {
  const std::pair<const char*, int32_t> read[] = {
      {"H.264", 6}, {"h.264+", 6}, {"H.265", 28}, {"MJPEG", 5}, {"AVS", 99}};
  for (const auto& [text, id] : read) {
    VideoSetting setting;
    std::memset(&setting, 0, sizeof(setting));
    // The 99 put in beforehand is what the "AVS" case expects back: an unknown codec text is still
    // accepted and leaves the id as it was.
    setting.stream[0].codec_id = 99;
    const std::string answer =
        StreamAnswer(std::string(R"("video_encode_type":")") + text +
                     R"(","resolution":"1x1","fps":1,)"
                     R"("bitrate_control":"CBR","bitrate_mode":"PreDefined")");
    int32_t mode = 0;
    int32_t bitrate = 0;
    ASSERT_EQ(GetVideoSettingResponse(setting, 0, answer, nullptr, &mode, &bitrate), 1);
    EXPECT_EQ(setting.stream[0].codec_id, id) << text;
  }
  // H.264 ids 6 and 25 share write codec 3, and 28 and 29 share 4. An id without a write codec
  // gives 0.
  const std::pair<int32_t, int32_t> write[] = {{5, 2},  {6, 3},  {25, 3}, {28, 4},
                                               {29, 4}, {12, 0}, {0, 0}};
  for (const auto& [id, codec] : write) EXPECT_EQ(WriteCodecFromCodecId(id), codec) << id;
  // This table is not the same as the one for writing: id 29 gives 0 here but 4 there, and id 12
  // gives 1 here but 0 there. Neither can stand in for the other.
  const std::pair<int32_t, uint8_t> condensed[] = {{28, 4}, {29, 0}, {6, 3}, {25, 3},
                                                   {5, 2},  {12, 1}, {7, 0}};
  for (const auto& [id, type] : condensed) EXPECT_EQ(CamRes2CodecType(id), type) << id;
  // Only a rate above 1000 is taken as thousandths and divided with truncation: 25000 gives 25 and
  // 1001 gives 1, while exactly 1000 stays 1000.
  EXPECT_EQ(NormalFps(25000), 25);
  EXPECT_EQ(NormalFps(1000), 1000);
  EXPECT_EQ(NormalFps(1001), 1);
}

// The name becomes the suffix of the generated test name, so it must be unique in the table and
// made of letters, digits or underscores.
struct ReturnCase {
  const char* name;
  std::string text;
  int32_t ret;
};

class VideoSettingReturnTest : public testing::TestWithParam<ReturnCase> {};

TEST_P(VideoSettingReturnTest, MalformedAndPartialAnswers) {
  EXPECT_EQ(ParseStream(GetParam().text).ret, GetParam().ret);
}

// Ends in a comma, so each case that uses it has to add at least one member. NoRateControl adds an
// unrelated "x" for that reason.
const char kBase[] = R"("video_encode_type":"H.264","resolution":"1x1","fps":1,)";

// Each case is in order up to the point it names, so the code shows where reading stopped. Some
// codes are shared: -5 covers both data that is no object and a missing camera, and -9 covers a
// missing bitrate_control as well as a missing bitrate_mode. The frame rate has to be a JSON
// number; the text "25" is refused with -8.
INSTANTIATE_TEST_SUITE_P(
    Table, VideoSettingReturnTest,
    testing::Values(
        ReturnCase{"NotJson", "{\"result\":", -1},
        ReturnCase{"Refused", R"({"result":"fail","data":{}})", -2},
        ReturnCase{"NoData", R"({"result":"success"})", -3},
        ReturnCase{"DataNotObject", R"({"result":"success","data":[1]})", -5},
        ReturnCase{"NoCamera", R"({"result":"success","data":{"channel_info":{"CH2":{}}}})", -5},
        ReturnCase{"CodecNotText", StreamAnswer(R"("video_encode_type":5)"), -4},
        ReturnCase{"NoResolution", StreamAnswer(R"("video_encode_type":"H.264")"), -6},
        ReturnCase{"FpsNotInt",
                   StreamAnswer(R"("video_encode_type":"H.264","resolution":"1x1","fps":"25")"),
                   -8},
        ReturnCase{"NoRateControl", StreamAnswer(kBase + std::string("\"x\":1")), -9},
        ReturnCase{"NoMode", StreamAnswer(kBase + std::string(R"("bitrate_control":"CBR")")), -9},
        ReturnCase{
            "UnknownMode",
            StreamAnswer(kBase + std::string(R"("bitrate_control":"CBR","bitrate_mode":"Auto")")),
            -10},
        ReturnCase{
            "UserDefinedWithoutCustom",
            StreamAnswer(kBase +
                         std::string(R"("bitrate_control":"CBR","bitrate_mode":"UserDefined")")),
            -12}),
    [](const testing::TestParamInfo<ReturnCase>& c) { return std::string(c.param.name); });

// kMaxStreams is the first index past the record's array. The answer itself is complete, so -5 can
// only come from the index check, which keeps the parser from writing behind the record.
TEST(VideoSettingParserTest, EntryOutsideTheRecordIsRefused) {
  VideoSetting setting;
  std::memset(&setting, 0, sizeof(setting));
  int32_t mode = 0;
  int32_t bitrate = 0;
  EXPECT_EQ(GetVideoSettingResponse(setting, VideoSetting::kMaxStreams, StreamAnswer(kFullStream),
                                    nullptr, &mode, &bitrate),
            -5);
}

TEST(VideoSettingParserTest, SlotKeepsTheDataOnlyOfAnAcceptedAnswer) {
  VideoSetting setting;
  std::memset(&setting, 0, sizeof(setting));
  int32_t mode = 0;
  int32_t bitrate = 0;
  // One slot is used for all three calls, because what the first call leaves in it decides what
  // the next one does. A refused answer must leave it empty, or later reads would be served from a
  // failure.
  KSStreamDataSlot slot;
  EXPECT_EQ(GetVideoSettingResponse(setting, 0, R"({"result":"fail"})", &slot, &mode, &bitrate),
            -2);
  EXPECT_EQ(slot.data, nullptr);
  ASSERT_EQ(GetVideoSettingResponse(setting, 0, StreamAnswer(kFullStream), &slot, &mode, &bitrate),
            1);
  ASSERT_NE(slot.data, nullptr);
  // A later parse through the slot ignores the text and reads camera 0 again.
  std::memset(&setting, 0, sizeof(setting));
  // Without a filled slot this text would give -1. The index names only the entry to fill here,
  // which is why entry 1 receives the width reported for CH1.
  EXPECT_EQ(GetVideoSettingResponse(setting, 1, "not json", &slot, &mode, &bitrate), 1);
  EXPECT_EQ(setting.stream[1].width, 1280);
}

// The values are positional and follow the member order of the struct: after two zeros come codec
// 3 (H.264), 1920 by 1080, 25 frames, a key frame interval of 50, rate control 1 (CBR), custom
// bitrate 4096, bitrate 2048 and quality 2. Tests change single members of this set.
CKestrionCore::StreamConfigParams Params() {
  return CKestrionCore::StreamConfigParams{0, 0, 3, 1920, 1080, 25, 50, 1, 4096, 2048, 2};
}

TEST(StreamConfigBodyTest, PiecesInOrder) {
  bool rateValid = false;
  // The whole text is compared, so the order of the members is pinned as well as their values. A
  // custom bitrate that is not 0 makes the mode UserDefined, and bitrate and custom_bitrate are
  // then both sent.
  EXPECT_EQ(*BuildStreamConfigBody(Params(), "CH3", &rateValid),
            R"({"version":"1.0","data":{"channel_info":{"CH3":{"stream_type":"Normal",)"
            R"("video_encode_type":"H.264","resolution":"1920 x 1080","bitrate_control":"CBR",)"
            R"("fps":25,"bitrate_mode":"UserDefined","bitrate":2048,"custom_bitrate":4096,)"
            R"("i_frame_interval":50,"video_quality":"Higher"}}}})");
  EXPECT_TRUE(rateValid);
}

TEST(StreamConfigBodyTest, OptionalPieces) {
  // Each case changes a fresh copy of Params() and lists pieces of text that must and must not
  // turn up in the body.
  struct Case {
    const char* name;
    void (*change)(CKestrionCore::StreamConfigParams&);
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // A zero means that the value is not sent: fps, gop and the two bitrates lose their members
  // instead of being written as 0. MJPEG keeps the UserDefined mode but goes without
  // custom_bitrate.
  const Case cases[] = {
      {"MjpegWithCustom",
       [](auto& p) { p.codec = 2; },
       {"\"MJPEG\"", "\"bitrate_mode\":\"UserDefined\""},
       {"custom_bitrate"}},
      {"NoFpsNoGop", [](auto& p) { p.fps = p.gop = 0; }, {}, {"\"fps\"", "i_frame_interval"}},
      {"NoBitrates",
       [](auto& p) { p.bitrate = p.custom_bitrate = 0; },
       {},
       {"bitrate_mode", "\"bitrate\"", "custom_bitrate"}},
      {"H265Variable",
       [](auto& p) { p.codec = 4, p.rate_control = 2; },
       {"\"H.265\"", "\"VBR\""},
       {}},
      {"UnknownRateControl", [](auto& p) { p.rate_control = 0; }, {"\"VBR\""}, {"\"CBR\""}},
      {"QualityFive", [](auto& p) { p.quality = 5; }, {"\"Lower\""}, {"Lowest"}},
  };
  for (const Case& c : cases) {
    CKestrionCore::StreamConfigParams p = Params();
    c.change(p);
    // Starts as true, so the false expected for rate control 0 has to be written by the builder.
    bool rateValid = true;
    const std::string body = *BuildStreamConfigBody(p, "CH1", &rateValid);
    // An unknown rate control does not stop the build. The body falls back to "VBR" and only this
    // flag tells the caller about it.
    EXPECT_EQ(rateValid, p.rate_control == 1 || p.rate_control == 2) << c.name;
    for (const std::string& piece : c.present) {
      EXPECT_NE(body.find(piece), std::string::npos) << c.name << ": " << piece << "\n" << body;
    }
    for (const std::string& piece : c.absent) {
      EXPECT_EQ(body.find(piece), std::string::npos) << c.name << ": " << piece << "\n" << body;
    }
    // The value is not needed; the call checks that the body still parses when optional members
    // are left out.
    ParseJson(body);
  }
  CKestrionCore::StreamConfigParams p = Params();
  // Codec 1 has no codec word, so no body is built at all. The call also shows that the flag
  // pointer may be null.
  p.codec = 1;
  EXPECT_FALSE(BuildStreamConfigBody(p, "CH1", nullptr).has_value());
}

// On the host scale brightness is sent as it is and the other four are signed offsets from 128:
// hue -20 becomes 108, contrast 0 becomes 128, saturation 10 becomes 138 and sharpness 8 becomes
// 136. Reading takes the 128 off again.
TEST(CameraAttributeTest, HostScaleRoundTrip) {
  ColorAttribute host{};
  host.brightness = 128;
  host.contrast = 0;
  host.hue = static_cast<uint8_t>(-20);
  host.saturation = 10;
  host.sharpness = 8;
  const std::string body = BuildCameraAttributeBody(host, "CH1", false);
  EXPECT_EQ(body, R"({"data":{"channel_info":{"CH1":{"hue":108,"bright":128,"contrast":128,)"
                  R"("saturation":138,"sharpness":136,"support_default":true}}}})");
  // The write's member list read back as an answer gives the same values.
  const std::string answer = "{\"result\":\"success\"," + body.substr(1);
  ColorAttribute back{};
  // A marker outside the five attributes, checked below to show that the reader fills members one
  // by one and does not overwrite the whole record.
  back.reserved_0 = 0x5A;
  uint32_t mask = 0;
  ASSERT_EQ(GetCameraAttributeResponse(answer, "CH1", false, back, mask), 1);
  // Five set bits, one for each attribute found in the answer.
  EXPECT_EQ(mask, 0x1Fu);
  // Compares five bytes from brightness on, which relies on the five attributes being single bytes
  // that lie next to each other.
  EXPECT_EQ(std::memcmp(&back.brightness, &host.brightness, 5), 0);
  EXPECT_EQ(back.reserved_0, 0x5A);

  ColorAttribute raw{};
  // With the raw flag the device's numbers are kept without the offset of 128, and writing them
  // raw gives the same body as the host scale did.
  ASSERT_EQ(GetCameraAttributeResponse(answer, "CH1", true, raw, mask), 1);
  EXPECT_EQ(raw.hue, 108);
  EXPECT_EQ(raw.sharpness, 136);
  EXPECT_EQ(BuildCameraAttributeBody(raw, "CH1", true), body);
}

TEST(CameraAttributeTest, SharpnessMasksAndMissingMembers) {
  // The answer made here has no "result" member and is still accepted. The mask starts with all
  // low bits set, so bits of missing members must be cleared by the reader.
  const auto read = [](const std::string& members, bool raw, ColorAttribute& out) {
    uint32_t mask = 0xFF;
    const int32_t ret = GetCameraAttributeResponse(
        R"({"data":{"channel_info":{"CH2":{)" + members + "}}}}", "CH2", raw, out, mask);
    EXPECT_EQ(ret, 1);
    return mask;
  };
  ColorAttribute a{};
  // Host sharpness ends up between 0 and 15: 255 less 128 is 127 and reads as 15, and 16 less 128
  // is -112 and reads as 0.
  read(R"("sharpness":255)", false, a);
  EXPECT_EQ(a.sharpness, 15);
  read(R"("sharpness":16)", false, a);
  EXPECT_EQ(a.sharpness, 0);

  ColorAttribute b{};
  b.contrast = 1;
  b.saturation = 2;
  b.sharpness = 3;
  // Only numbers count: the text "7" and the null leave their attributes and their mask bits
  // alone, as does the missing sharpness. The two bits of 0x09 belong to hue and brightness.
  EXPECT_EQ(read(R"("hue":128,"bright":200,"contrast":"7","saturation":null)", false, b), 0x09u);
  EXPECT_EQ(b.hue, 0);
  EXPECT_EQ(b.brightness, 200);
  EXPECT_EQ(b.contrast, 1);
  EXPECT_EQ(b.saturation, 2);
  EXPECT_EQ(b.sharpness, 3);

  uint32_t mask = 7;
  ColorAttribute c{};
  // Failure gives 0 and clears the mask, so a caller that looks only at the mask finds no
  // attribute to use.
  EXPECT_EQ(GetCameraAttributeResponse("{", "CH1", false, c, mask), 0);
  EXPECT_EQ(mask, 0u);
  EXPECT_EQ(
      GetCameraAttributeResponse(R"({"data":{"channel_info":{"CH2":{}}}})", "CH1", false, c, mask),
      0);
}

// The token is a camera name, an underscore and a stream number, where 1 asks for the sub stream
// and 0 for the main stream. An empty token still gives a body, with an empty camera name and the
// main stream. A quote in the name is escaped.
TEST(CameraAttributeTest, KeyFrameBodies) {
  const std::pair<const char*, const char*> cases[] = {
      {"CH2_1",
       R"({"data":{"channel_info":{"CH2":{"force_iframe":true,"stream_type":"Substream"}}}})"},
      {"CH2_0",
       R"({"data":{"channel_info":{"CH2":{"force_iframe":true,"stream_type":"Mainstream"}}}})"},
      {"", R"({"data":{"channel_info":{"":{"force_iframe":true,"stream_type":"Mainstream"}}}})"},
      {"C\"_1",
       R"({"data":{"channel_info":{"C\"":{"force_iframe":true,"stream_type":"Substream"}}}})"},
  };
  for (const auto& [token, body] : cases) EXPECT_EQ(BuildKeyFrameBody(token), body) << token;
}

std::string MotionAnswer(const std::string& members) {
  return R"({"result":"success","data":{"channel_info":{"CH1":{)" + members + "}}}}";
}

// Writes a JSON array of count equal numbers; the comma goes before each element except the first,
// and a count of 0 gives "[]".
std::string Cells(size_t count, int value) {
  std::string out = "[";
  for (size_t i = 0; i < count; ++i) out += (i ? "," : "") + std::to_string(value);
  return out + "]";
}

TEST(MotionConfigTest, RegionLengthsAndCellValues) {
  DebugLogCapture log;
  // One byte more than the region, filled with 9, so that a write past the last cell would show.
  std::vector<uint8_t> region(kMotionConfigCells + 1, 9);
  int32_t on = 5;
  int32_t sensitivity = 5;
  GetMotionConfigResponse(
      MotionAnswer(R"("switch":true,"sensitivity":80,"region_setting":)" + Cells(2000, 1)), 0, &on,
      &sensitivity, region.data());
  EXPECT_EQ(on, 1);
  EXPECT_EQ(sensitivity, 80);
  // The answer has 2000 cells but only the first 1600 may be stored; the count leaves out the
  // guard byte at the end.
  EXPECT_EQ(std::count(region.begin(), region.end() - 1, 1), 1600);
  EXPECT_EQ(region[1600], 9);  // nothing past the region

  std::fill(region.begin(), region.end(), 9);
  // Cells are cut to a byte, so 257 is stored as 1. The text "x" is skipped without shifting the
  // cells after it, and a short array leaves the remaining cells at 9.
  GetMotionConfigResponse(MotionAnswer(R"("switch":1,"region_setting":[257,0,"x",3])"), 0, &on,
                          &sensitivity, region.data());
  EXPECT_EQ(on, 1);  // the number 1 is no switch
  EXPECT_EQ(sensitivity, 80);
  EXPECT_EQ(region[0], 1);
  EXPECT_EQ(region[1], 0);
  EXPECT_EQ(region[2], 9);
  EXPECT_EQ(region[3], 3);
  EXPECT_EQ(region[4], 9);
  // A member of the wrong type is logged in the same way as a missing one.
  EXPECT_TRUE(log.Contains("GetMotionConfigResponse json data no ENABLE data"));
  EXPECT_TRUE(log.Contains("GetMotionConfigResponse json data no SENSITIVITY data"));

  // Camera index 0 is looked up as CH1, so an answer that holds only CH9 has nothing for it.
  GetMotionConfigResponse(R"({"result":"success","data":{"channel_info":{"CH9":{}}}})", 0, &on,
                          &sensitivity, region.data());
  EXPECT_TRUE(log.Contains("GetMotionConfigResponse json data no cam data"));
  GetMotionConfigResponse(MotionAnswer(R"("switch":false)"), 0, &on, &sensitivity, region.data());
  EXPECT_EQ(on, 0);
  EXPECT_TRUE(log.Contains("GetMotionConfigResponse json data no PIXEL data"));
}

TEST(MotionConfigTest, WrittenRegionIsOneArrayOf1600SignedCells) {
  std::vector<uint8_t> region(kMotionConfigCells, 0);
  // Cells are written as signed bytes, so 200 goes out as 200 - 256 = -56. The second cell set is
  // the last one, which pins the far end of the array.
  region[0] = 200;
  region[1599] = 1;
  const std::string body = BuildMotionSettingBody(region.data(), true, 60, "CH4");
  const Json::Value root = ParseJson(body);
  const Json::Value& camera = root["data"]["channel_info"]["CH4"];
  EXPECT_EQ(root["data"]["page_type"].asString(), "ChannelConfig");
  EXPECT_TRUE(camera["switch"].asBool());
  EXPECT_EQ(camera["sensitivity"].asInt(), 60);
  EXPECT_EQ(camera["target_type"].asString(), "Motion");
  ASSERT_EQ(camera["region_setting"].size(), 1600u);
  EXPECT_EQ(camera["region_setting"][0].asInt(), -56);
  EXPECT_EQ(camera["region_setting"][1599].asInt(), 1);
  // A lenient parser may accept a comma before the closing bracket, so the text itself is searched
  // for one.
  EXPECT_EQ(body.find(",]"), std::string::npos);
  EXPECT_EQ(BuildMotionQueryBody("CH1"),
            R"({"version":"1.0","data":{"channel":"CH1","page_type":"ChannelConfig"}})");
}

TEST(RecordConfigTest, StreamModesAndMissingMembers) {
  DebugLogCapture log;
  const auto read = [](const std::string& members, uint32_t& sw, uint32_t& mode, uint8_t& pre) {
    return GetRecordConfigResponse(
        R"({"result":"success","data":{"channel_info":{"CH2":{)" + members + "}}}}", "CH2", &sw,
        &mode, &pre);
  };
  // The match is exact, unlike the codec words: only "Mainstream" gives 0, and any other text
  // here, "mainstream" included, falls back to 1.
  const std::pair<const char*, uint32_t> modes[] = {
      {"Mainstream", 0}, {"DualStream", 1}, {"mainstream", 1}, {"Substream", 1}};
  for (const auto& [text, expected] : modes) {
    uint32_t sw = 7;
    uint32_t mode = 7;
    uint8_t pre = 7;
    ASSERT_TRUE(read(std::string(R"("stream_mode":")") + text + "\"", sw, mode, pre));
    EXPECT_EQ(mode, expected) << text;
    // The answer has only stream_mode, so the other two outputs must still hold the 7 they started
    // with.
    EXPECT_EQ(sw, 7u);
    EXPECT_EQ(pre, 7);
  }
  // Two of the four modes are logged as errors, "mainstream" and "Substream"; "DualStream" gives
  // the same result without a message.
  EXPECT_EQ(log.Count("GetRecordConfigResponse stream_mode error, return duel stream"), 2u);

  uint32_t sw = 7;
  uint32_t mode = 7;
  uint8_t pre = 7;
  // A stream_mode that is no text is passed over: the call still succeeds and mode keeps its 7,
  // while the two booleans become 0 and 1.
  ASSERT_TRUE(read(R"("record_switch":false,"prerecord":true,"stream_mode":3)", sw, mode, pre));
  EXPECT_EQ(sw, 0u);
  EXPECT_EQ(pre, 1);
  EXPECT_EQ(mode, 7u);
  // The call fails when the camera is missing, when the result is not success, and when the root
  // is an array instead of an object.
  EXPECT_FALSE(GetRecordConfigResponse(R"({"result":"success","data":{"channel_info":{}}})", "CH2",
                                       &sw, &mode, &pre));
  EXPECT_FALSE(GetRecordConfigResponse(R"({"result":"failed","data":{"channel_info":{"CH2":{}}}})",
                                       "CH2", &sw, &mode, &pre));
  EXPECT_FALSE(GetRecordConfigResponse("[]", "CH2", &sw, &mode, &pre));
}

// Monitor mode 2 is the one that turns recording off; 0, 1 and the unlisted 5 all turn it on. The
// last two arguments are the stream mode, 0 for Mainstream and 1 for DualStream, and the prerecord
// switch.
TEST(RecordConfigTest, BodiesByMonitorMode) {
  for (uint32_t monitor : {0u, 1u, 5u}) {
    EXPECT_EQ(BuildRecordConfigBody("CH1", monitor, 0, 1),
              R"({"version":"1.0","data":{"channel_info":{"CH1":{"record_switch":true,)"
              R"("stream_mode":"Mainstream","prerecord":true}}}})");
  }
  EXPECT_EQ(BuildRecordConfigBody("CH1", 2, 1, 0),
            R"({"version":"1.0","data":{"channel_info":{"CH1":{"record_switch":false,)"
            R"("stream_mode":"DualStream","prerecord":false}}}})");
}

TEST(DeviceNameTest, QuotesBackslashesAndControlCharactersAreEscaped) {
  // Besides the single special characters, the name holds a piece that would close the string and
  // open a member "x" if its quotes went out unescaped. The member lists checked below would then
  // be longer. The last two bytes are one UTF-8 character that has to come through unchanged.
  const std::string name = std::string("a\"b\\c\nd\te\x01", 10) + "\",\"x\":\"" + "\xc3\xa9";
  const std::string body = BuildDeviceNameBody(name);
  const Json::Value root = ParseJson(body);
  ASSERT_TRUE(root.isObject());
  EXPECT_EQ(root.getMemberNames(), (std::vector<std::string>{"data", "version"}));
  EXPECT_EQ(root["data"].getMemberNames(), (std::vector<std::string>{"device_name"}));
  EXPECT_EQ(root["data"]["device_name"].asString(), name);
  // Escaping covers control characters up to 0x1F; 0x7F is passed through as it is.
  EXPECT_EQ(JsonString(std::string("\x1f\x7f", 2)), "\"\\u001f\x7f\"");
}

}  // namespace
