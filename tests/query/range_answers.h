// Range answers of the recorder's stream configuration, built from what a
// camera's streams can do.
#pragma once

#include <json/json.h>

#include <string>
#include <utility>
#include <vector>

// The limits are Json::Value and not int so that a test can pass a real number, or a null value to
// leave that limit out.
struct GopLimits {
  std::string codec;
  Json::Value min;
  Json::Value max;
};

// Resolutions, fps and custom belong together by position: fps[1] and custom[1] describe
// resolutions[1]. Nothing here enforces equal lengths, and tests use shorter lists to describe
// incomplete recorder answers.
struct StreamAbility {
  std::vector<std::string> codecs;
  std::vector<std::string> resolutions;
  std::vector<std::vector<int>> fps;  // per resolution
  std::vector<int> bitrates;
  std::vector<Json::Value> custom;  // per resolution: {"min", "max"}
  std::vector<GopLimits> gop;
};

// A null argument leaves its member out instead of writing a JSON null: Limits(Json::Value(),
// 8192) gives {"max": 8192}.
inline Json::Value Limits(Json::Value min, Json::Value max) {
  Json::Value v(Json::objectValue);
  if (!min.isNull()) v["min"] = std::move(min);
  if (!max.isNull()) v["max"] = std::move(max);
  return v;
}

// Codecs and key frame limits sit directly under the channel's "items", while resolutions, frame
// rates and bit rates go into a single "streaminfo" element.
inline Json::Value ChannelAbility(const StreamAbility& a) {
  Json::Value items(Json::objectValue);
  // Assigning an array before the loop makes an ability without codecs give an empty list. Without
  // it the member would be null.
  Json::Value& codecs = items["video_encode_type"]["items"] = Json::Value(Json::arrayValue);
  for (const std::string& c : a.codecs) codecs.append(c);
  Json::Value info(Json::objectValue);
  Json::Value& res = info["resolution"]["items"] = Json::Value(Json::arrayValue);
  for (const std::string& r : a.resolutions) res.append(r);
  Json::Value& fps = info["fps"]["ranges"] = Json::Value(Json::arrayValue);
  for (const std::vector<int>& rates : a.fps) {
    Json::Value list(Json::arrayValue);
    for (int f : rates) list.append(f);
    fps.append(list);
  }
  Json::Value rates(Json::arrayValue);
  for (int b : a.bitrates) rates.append(b);
  // The bit rates form one inner list, so {1024, 2048} becomes [[1024, 2048]]. Without rates the
  // inner list is still present, but empty.
  info["bitrate"]["ranges"].append(rates);
  Json::Value& custom = info["custom_bitrate"]["ranges"] = Json::Value(Json::arrayValue);
  for (const Json::Value& c : a.custom) custom.append(c);
  items["streaminfo"]["items"].append(info);
  items["i_frame_interval"]["items"] = Json::Value(Json::objectValue);
  for (const GopLimits& g : a.gop) {
    // The member name is the codec as the test spells it, "H.264" with the dot. If a codec is
    // listed twice, the later limits replace the earlier ones.
    items["i_frame_interval"]["items"][g.codec] = Limits(g.min, g.max);
  }
  Json::Value channel(Json::objectValue);
  channel["items"] = items;
  return channel;
}

// A Range answer with one member per (key, ability).
inline Json::Value RangeAnswer(const std::vector<std::pair<std::string, StreamAbility>>& channels) {
  Json::Value root(Json::objectValue);
  root["result"] = "success";
  // The keys become member names such as "CH1". Without channels "items" is still an object, only
  // an empty one.
  Json::Value& items = root["data"]["channel_info"]["items"] = Json::Value(Json::objectValue);
  for (const auto& [key, ability] : channels) items[key] = ChannelAbility(ability);
  return root;
}

// The empty indentation makes the writer put the whole value on one line, ready to be served as an
// answer body.
inline std::string Text(const Json::Value& v) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, v);
}

// The camera of the two-stream examples: main stream with two codecs and
// two resolutions, sub stream with one of each.
inline StreamAbility TwoCodecMain() {
  StreamAbility a;
  a.codecs = {"H.264", "H.265"};
  a.resolutions = {"1920 x 1080", "640 x 480"};
  a.fps = {{25, 30}, {15}};
  a.bitrates = {1024, 2048};
  a.custom = {Limits(64, 8192), Limits(32, 1024)};
  a.gop = {{"H.264", 1, 150}, {"H.265", 2, 100}};
  return a;
}

inline StreamAbility SmallSub() {
  StreamAbility a;
  a.codecs = {"H.264"};
  a.resolutions = {"704 x 576"};
  a.fps = {{10}};
  a.bitrates = {256};
  a.custom = {Limits(16, 512)};
  a.gop = {{"H.264", 1, 50}};
  return a;
}

// Expected text for CH1 with TwoCodecMain as main and SmallSub as sub stream, when the main answer
// also holds CH2. The GOP line takes the limits of the first codec, 1,150 of H.264 and not 2,100
// of H.265. The VBR and CBR lines describe the main stream alone.
inline constexpr char kTwoStreamText[] =
    "nCam=2\n"
    "StreamTotal=2\n"
    "Stream00.CodecType=H264,H265\n"
    "Stream00.ResolutionType=1920x1080,640x480\n"
    "Stream00.1920x1080=1920x1080\n"
    "Stream00.640x480=640x480\n"
    "Stream00.H264.Resolution=1920x1080,640x480\n"
    "Stream00.H265.Resolution=1920x1080,640x480\n"
    "Stream00.H264.Resolution.Ratio=16_9,4_3\n"
    "Stream00.H264.Resolution.Ratio.16_9=1920x1080\n"
    "Stream00.H264.Resolution.Ratio.4_3=640x480\n"
    "Stream00.H265.Resolution.Ratio=16_9,4_3\n"
    "Stream00.H265.Resolution.Ratio.16_9=1920x1080\n"
    "Stream00.H265.Resolution.Ratio.4_3=640x480\n"
    "Stream00.All.1920x1080.FPS=25,30\n"
    "Stream00.All.640x480.FPS=15\n"
    "Stream00.GOP=1,150\n"
    "VBR.H264.Bitrate=1024,2048\n"
    "VBR.H265.Bitrate=1024,2048\n"
    "CBR.FPS.LAYER=30\n"
    "CBR.1920x1080.CUSTOMIZED.Bitrate=64,8192\n"
    "CBR.1920x1080.30.Bitrate=64,8192\n"
    "CBR.640x480.CUSTOMIZED.Bitrate=32,1024\n"
    "CBR.640x480.30.Bitrate=32,1024\n"
    "Stream01.CodecType=H264\n"
    "Stream01.ResolutionType=704x576\n"
    "Stream01.704x576=704x576\n"
    "Stream01.H264.Resolution=704x576\n"
    "Stream01.H264.Resolution.Ratio=16_9\n"
    "Stream01.H264.Resolution.Ratio.16_9=704x576\n"
    "Stream01.All.704x576.FPS=10\n"
    "Stream01.GOP=1,50\n";
