/*
 * Checks the text that tells the host what one camera's streams can do, built from the recorder's
 * Range answers. The tests make JSON answers from StreamAbility values, in some cases spoil single
 * elements, and pass them with a channel key such as CH1 to BuildStreamCapabilityText. The text is
 * then compared as a whole or picked apart by line prefix. Two kinds of bad input are told apart:
 * a list element of the wrong type gives no text at all, while a missing or misshapen container
 * gives empty values. AspectName is also checked on its own.
 */
#include "query/stream_capability_text.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "range_answers.h"

namespace {

// Both answers hold CH1 only, so a key other than the default finds no camera. Without a sub
// ability the builder gets a null pointer, which stands for a sub stream answer that could not be
// read, not for an empty one.
std::optional<std::string> Build(const StreamAbility& main, const StreamAbility* sub = nullptr,
                                 const std::string& key = "CH1") {
  const Json::Value mainRoot = RangeAnswer({{"CH1", main}});
  const Json::Value subRoot = sub != nullptr ? RangeAnswer({{"CH1", *sub}}) : Json::Value();
  return BuildStreamCapabilityText(mainRoot, sub != nullptr ? &subRoot : nullptr, key);
}

// The lines of text that start with prefix, in order.
std::vector<std::string> LinesWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // Text after the last line feed counts as a line too, which matters because the builder can
    // leave a line without its line feed.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
    at = end + 1;
  }
  return out;
}

TEST(StreamCapabilityTextTest, TwoStreamCameraLineForLine) {
  const Json::Value mainRoot = RangeAnswer({{"CH1", TwoCodecMain()}, {"CH2", SmallSub()}});
  const Json::Value subRoot = RangeAnswer({{"CH1", SmallSub()}});
  const auto text = BuildStreamCapabilityText(mainRoot, &subRoot, "CH1");
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, kTwoStreamText);
}

TEST(StreamCapabilityTextTest, ThreeResolutionsGroupByAspectInOrderOfFirstAppearance) {
  StreamAbility a = TwoCodecMain();
  a.resolutions = {"1920 x 1080", "640 x 480", "1280 x 720"};
  // One list per resolution is needed here, since frame rate lines stop at the first resolution
  // without one.
  a.fps = {{30}, {30}, {30}};
  a.custom = {Limits(1, 2), Limits(3, 4), Limits(5, 6)};
  const auto text = Build(a);
  ASSERT_TRUE(text);
  EXPECT_EQ(LinesWith(*text, "Stream00.ResolutionType="),
            std::vector<std::string>{"Stream00.ResolutionType=1920x1080,640x480,1280x720"});
  // 1280x720 joins the 16_9 group opened by 1920x1080, although 640x480 stands between them. The
  // groups themselves keep the order in which their first resolution appeared.
  EXPECT_EQ(LinesWith(*text, "Stream00.H264.Resolution.Ratio"),
            (std::vector<std::string>{"Stream00.H264.Resolution.Ratio=16_9,4_3",
                                      "Stream00.H264.Resolution.Ratio.16_9=1920x1080,1280x720",
                                      "Stream00.H264.Resolution.Ratio.4_3=640x480"}));
  EXPECT_EQ(LinesWith(*text, "Stream00.1280x720="),
            std::vector<std::string>{"Stream00.1280x720=1280x720"});
}

TEST(StreamCapabilityTextTest, AspectNames) {
  // A ratio without a name of its own falls back to 16_9: 704x576 is about 1.22 and gets it, while
  // 720x576 is 1.25 and gets 5_4. Zero, negative, overflowing or unreadable sizes take the same
  // fallback.
  const std::pair<const char*, const char*> cases[] = {
      {"1920x1080", "16_9"}, {"640x480", "4_3"},        {"720x576", "5_4"}, {"720x480", "3_2"},
      {"704x576", "16_9"},   {"20x19", "20_19"},        {"10x10", "20_19"}, {"0x480", "16_9"},
      {"640x0", "16_9"},     {"wide", "16_9"},          {"640", "16_9"},    {"", "16_9"},
      {"-640x480", "16_9"},  {"99999999999x1", "16_9"},
  };
  for (const auto& [resolution, aspect] : cases) {
    EXPECT_EQ(AspectName(resolution), aspect) << resolution;
  }
}

TEST(StreamCapabilityTextTest, ASubStreamThatIsNotJsonLeavesOneStream) {
  const Json::Value mainRoot = RangeAnswer({{"CH1", TwoCodecMain()}, {"CH2", SmallSub()}});
  const auto text = BuildStreamCapabilityText(mainRoot, nullptr, "CH1");
  ASSERT_TRUE(text);
  std::string expected = kTwoStreamText;
  // The expected text is the two-stream text cut before its first sub stream line, with the total
  // lowered to 1. The 13 is the length of "StreamTotal=2".
  expected = expected.substr(0, expected.find("Stream01."));
  expected.replace(expected.find("StreamTotal=2"), 13, "StreamTotal=1");
  EXPECT_EQ(*text, expected);
}

TEST(StreamCapabilityTextTest, ASubStreamWithoutTheCameraIsCountedButNotDescribed) {
  const Json::Value mainRoot = RangeAnswer({{"CH1", TwoCodecMain()}});
  // The sub answer is valid JSON but describes CH2 only. The total therefore still counts two
  // streams, unlike the null pointer case above, which counts one.
  const Json::Value subRoot = RangeAnswer({{"CH2", SmallSub()}});
  const auto text = BuildStreamCapabilityText(mainRoot, &subRoot, "CH1");
  ASSERT_TRUE(text);
  EXPECT_EQ(LinesWith(*text, "StreamTotal="), std::vector<std::string>{"StreamTotal=2"});
  EXPECT_TRUE(LinesWith(*text, "Stream01.").empty());
}

TEST(StreamCapabilityTextTest, GopNeedsTwoIntegersOfTheFirstCodec) {
  struct Case {
    const char* name;
    std::vector<GopLimits> gop;
    std::vector<std::string> lines;
  };
  // The limits are looked up under the first codec exactly as the recorder spells it, here
  // "H.264". A real number, a missing limit or another key drops the GOP line, and the rest of the
  // text is still built.
  const Case cases[] = {
      {"integers", {{"H.264", 1, 150}}, {"Stream00.GOP=1,150"}},
      {"real max", {{"H.264", 1, 150.5}}, {}},
      {"missing max", {{"H.264", 1, Json::Value()}}, {}},
      {"second codec only", {{"H.265", 1, 150}}, {}},
      {"codec name without the dot", {{"H264", 1, 150}}, {}},
  };
  for (const Case& c : cases) {
    StreamAbility a = TwoCodecMain();
    a.gop = c.gop;
    const auto text = Build(a);
    ASSERT_TRUE(text) << c.name;
    EXPECT_EQ(LinesWith(*text, "Stream00.GOP"), c.lines) << c.name;
  }
}

TEST(StreamCapabilityTextTest, CustomBitrateLimitsThatAreNotBothIntegersGiveEmptyValues) {
  StreamAbility a = TwoCodecMain();
  // The first resolution lacks its minimum and the second has no limits at all. Both keep their
  // lines with nothing after the equals sign, so a half-known range is not shown.
  a.custom = {Limits(Json::Value(), 8192)};  // no min; nothing for the second resolution
  const auto text = Build(a);
  ASSERT_TRUE(text);
  EXPECT_EQ(
      LinesWith(*text, "CBR."),
      (std::vector<std::string>{"CBR.FPS.LAYER=30",
                                "CBR.1920x1080.CUSTOMIZED.Bitrate=", "CBR.1920x1080.30.Bitrate=",
                                "CBR.640x480.CUSTOMIZED.Bitrate=", "CBR.640x480.30.Bitrate="}));
}

TEST(StreamCapabilityTextTest, FrameRateLinesStopAtTheFirstMissingElement) {
  StreamAbility a = TwoCodecMain();
  a.resolutions = {"1920 x 1080", "1280 x 720", "640 x 480"};
  // One list for three resolutions: the loop writes the prefix for the second, finds no rates and
  // ends there, before the line feed and before the third resolution.
  a.fps = {{25}};
  const auto text = Build(a);
  ASSERT_TRUE(text);
  // The second resolution's prefix stands alone, run into the next line.
  EXPECT_NE(text->find("Stream00.All.1920x1080.FPS=25\n"
                       "Stream00.All.1280x720.FPS=Stream00.GOP=1,150\n"),
            std::string::npos);
  EXPECT_EQ(text->find("Stream00.All.640x480"), std::string::npos);
}

TEST(StreamCapabilityTextTest, EmptyListsLeaveTheirLinesWithoutLineFeed) {
  StreamAbility a;
  a.codecs = {"H.264"};
  const auto text = Build(a);
  ASSERT_TRUE(text);
  // A prefix is written before its list is read, and the line feed follows only after elements.
  // Four empty lists therefore run together until the fixed CBR.FPS.LAYER line ends the line.
  EXPECT_EQ(*text,
            "nCam=1\nStreamTotal=1\nStream00.CodecType=H264\nStream00.ResolutionType="
            "Stream00.H264.Resolution=Stream00.H264.Resolution.Ratio=VBR.H264.Bitrate="
            "CBR.FPS.LAYER=30\n");
}

TEST(StreamCapabilityTextTest, ElementsOfTheWrongTypeFailTheQuery) {
  struct Case {
    const char* name;
    // Changes one element inside the "items" of CH1. The lambdas capture nothing, so they convert
    // to this plain function pointer.
    void (*spoil)(Json::Value& channelItems);
  };
  const Case cases[] = {
      {"codec", [](Json::Value& c) { c["video_encode_type"]["items"][0] = 264; }},
      {"resolution",
       [](Json::Value& c) { c["streaminfo"]["items"][0]["resolution"]["items"][1] = true; }},
      {"frame rate",
       [](Json::Value& c) { c["streaminfo"]["items"][0]["fps"]["ranges"][0][1] = "30"; }},
      {"frame rate list",
       [](Json::Value& c) { c["streaminfo"]["items"][0]["fps"]["ranges"][1] = 15; }},
      {"bit rate",
       [](Json::Value& c) { c["streaminfo"]["items"][0]["bitrate"]["ranges"][0][0] = "1k"; }},
      {"custom limit",
       [](Json::Value& c) {
         // A limit of the wrong type fails the whole query, whereas a limit that is absent only
         // leaves an empty value.
         c["streaminfo"]["items"][0]["custom_bitrate"]["ranges"][1]["max"] = "big";
       }},
  };
  for (const Case& c : cases) {
    // A new answer for each case keeps one case's damage out of the next, so each failure comes
    // from a single element.
    Json::Value root = RangeAnswer({{"CH1", TwoCodecMain()}});
    c.spoil(root["data"]["channel_info"]["items"]["CH1"]["items"]);
    EXPECT_FALSE(BuildStreamCapabilityText(root, nullptr, "CH1")) << c.name;
  }
}

// Recorder texts with line breaks or NUL bytes stay inside their line.
TEST(StreamCapabilityTextTest, ControlCharactersOfRecorderTextsAreDropped) {
  const std::string clean =
      *BuildStreamCapabilityText(RangeAnswer({{"CH1", TwoCodecMain()}}), nullptr, "CH1");
  Json::Value root = RangeAnswer({{"CH1", TwoCodecMain()}});
  Json::Value& items = root["data"]["channel_info"]["items"]["CH1"]["items"];
  // The length 8 is needed because the text contains a NUL, at which a plain literal would end.
  // With the three control bytes dropped, "H.264" remains.
  items["video_encode_type"]["items"][0] = std::string("H\r\n\0.264", 8);
  items["streaminfo"]["items"][0]["resolution"]["items"][0] = "\x7f\t1920 x 1080";
  EXPECT_EQ(BuildStreamCapabilityText(root, nullptr, "CH1"), clean);

  // If the line feed were kept, the host would read a second camera count of 99 on a line of its
  // own. Dropped, the words stay inside the codec's line, and the number of lines does not change.
  items["video_encode_type"]["items"][1] = "H.265\nnCam=99";
  const auto text = BuildStreamCapabilityText(root, nullptr, "CH1");
  ASSERT_TRUE(text);
  EXPECT_EQ(LinesWith(*text, "nCam="), std::vector<std::string>{"nCam=1"});
  EXPECT_EQ(std::count(text->begin(), text->end(), '\n'),
            std::count(clean.begin(), clean.end(), '\n'));
}

TEST(StreamCapabilityTextTest, MissingDescriptionsAreEmptyNotFailures) {
  Json::Value root = RangeAnswer({{"CH1", TwoCodecMain()}});
  Json::Value& items = root["data"]["channel_info"]["items"]["CH1"]["items"];
  // A string where an object belongs, and below it an array in place of the limits object, both
  // read as having no entries.
  items["streaminfo"] = "none";
  items["i_frame_interval"] = Json::Value(Json::arrayValue);
  const auto text = BuildStreamCapabilityText(root, nullptr, "CH1");
  ASSERT_TRUE(text);
  EXPECT_EQ(LinesWith(*text, "Stream00.GOP"), std::vector<std::string>{});
  // The codec list is intact, so both VBR prefixes appear, but without bit rates they run into the
  // next line.
  EXPECT_NE(text->find("Ratio=VBR.H264.Bitrate=VBR.H265.Bitrate=CBR.FPS.LAYER=30\n"),
            std::string::npos);
}

}  // namespace
