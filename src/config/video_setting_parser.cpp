/*
 * Translates one camera's video stream settings between the recorder's JSON and numeric fields.
 * Reading goes through GetVideoSettingResponse, which obtains the "data" value from a slot or from
 * the text and hands it to ParseStream; writing goes through BuildStreamConfigBody. The two
 * directions number codecs and rate control differently, so a value read cannot be passed to the
 * writer unconverted. The small functions at the end map those numbers and the quality.
 */
#include "config/video_setting_parser.h"

#include "api/json_lookup.h"
#include "api/parse_text.h"
#include "api/response_envelope.h"
#include "config/json_string.h"
#include "platform/debug_output.h"

namespace {

// The answer carries one frame rate, so each rate-control variant of the entry gets the same
// value.
void SetAllFps(VideoStreamSetting& entry, int32_t fps) {
  entry.vbr_fps = entry.cbr_fps = entry.alt_fps_1 = entry.alt_fps_2 = fps;
}

void SetAllBitrates(VideoStreamSetting& entry, int32_t bitrate) {
  entry.vbr_bitrate = entry.cbr_bitrate = entry.alt_bitrate_1 = entry.alt_bitrate_2 = bitrate;
}

void ReadResolution(const std::string& text, VideoStreamSetting& entry) {
  const size_t x = text.find('x');
  // A leading "x" leaves both sizes unchanged; a text without one sets the width to 0 and is read
  // as the height.
  if (x == 0) return;
  if (x == std::string::npos) {
    entry.width = 0;
    entry.height = parse_text::ToInt(text);
    return;
  }
  entry.width = parse_text::ToInt(std::string_view(text).substr(0, x));
  entry.height = parse_text::ToInt(std::string_view(text).substr(x + 1));
}

// Reads one camera's member into entry, step by step. A negative result names the step that
// failed, and what was stored before it stays. k appears only in the log lines; modeOut and
// bitrateOut must not be null.
int32_t ParseStream(const Json::Value& data, int32_t cam, int32_t k, VideoStreamSetting& entry,
                    int32_t* modeOut, int32_t* bitrateOut) {
  const std::string key = platform::Format("CH%d", cam + 1);
  const Json::Value* channel = json::FindObject(data, {"channel_info", key.c_str()});
  if (channel == nullptr) return -5;

  std::string text;
  if (!json::ReadString(*channel, {"video_encode_type"}, text)) return -4;
  text = parse_text::Lower(text);
  // These ids are the ones WriteCodecFromCodecId accepts: 6 becomes 3, 28 becomes 4 and 5 becomes
  // 2 for writing. An unknown codec leaves the old id and is not an error.
  if (parse_text::Contains(text, "h.264")) {
    entry.codec_id = 6;
  } else if (parse_text::Contains(text, "h.265")) {
    entry.codec_id = 28;
  } else if (parse_text::Contains(text, "mjpeg")) {
    entry.codec_id = 5;
  }

  if (!json::ReadString(*channel, {"resolution"}, text)) return -6;
  ReadResolution(parse_text::Lower(text), entry);

  int32_t gop = 0;
  // A missing interval is tolerated and becomes 0. It is stored only after the frame rate has been
  // read, so a missing "fps" leaves entry.gop untouched.
  if (!json::ReadInt(*channel, {"i_frame_interval"}, gop)) {
    platform::DebugPrintW(
        ">>VARUvuzEzu<< GetVideoSettingResponse NOT SUPPORT GOP cam(%d)stream(%d)\n", cam, k);
    gop = 0;
  }
  int32_t fps = 0;
  if (!json::ReadInt(*channel, {"fps"}, fps)) return -8;
  SetAllFps(entry, fps);
  entry.gop = gop;

  if (!json::ReadString(*channel, {"bitrate_control"}, text)) return -9;
  text = parse_text::Lower(text);
  // Here 1 is VBR and 2 is CBR, while BuildStreamConfigBody takes 1 as CBR.
  if (parse_text::Contains(text, "vbr")) {
    entry.rate_control = 1;
  } else if (parse_text::Contains(text, "cbr")) {
    entry.rate_control = 2;
  }

  int32_t bitrate = 0;
  if (json::ReadInt(*channel, {"bitrate"}, bitrate)) {
    *bitrateOut = bitrate;
    SetAllBitrates(entry, bitrate);
  } else {
    *bitrateOut = 0;
    platform::DebugPrintW(
        ">>VARUvuzEzu<< GetVideoSettingResponse NOT SUPPORT DEFAULT BITRATE cam(%d)stream(%d)\n",
        cam, k);
  }

  // This member is required, and its absence shares the code -9 with "bitrate_control".
  if (!json::ReadString(*channel, {"bitrate_mode"}, text)) return -9;
  text = parse_text::Lower(text);
  if (parse_text::Contains(text, "predefined")) {
    *modeOut = 0;
  } else if (parse_text::Contains(text, "userdefined")) {
    *modeOut = 1;
    // The custom rate replaces the one stored above, but bitrateOut keeps the ordinary one:
    // bitrate 4096 with custom 6000 leaves 6000 in the entry and 4096 in the output.
    int32_t custom = 0;
    if (!json::ReadInt(*channel, {"custom_bitrate"}, custom)) return -12;
    SetAllBitrates(entry, custom);
  } else {
    return -10;
  }

  if (json::ReadString(*channel, {"video_quality"}, text)) entry.quality = QualityFromText(text);
  return 1;
}

}  // namespace

// A slot that already holds data is used as it is, and text is then not looked at. An empty slot
// is filled from text, so later calls for other streams can skip parsing. The slot's data must be
// a CKSStreamConfigData, since the cast is unchecked.
int32_t GetVideoSettingResponse(VideoSetting& setting, int32_t k, std::string_view text,
                                KSStreamDataSlot* slot, int32_t* modeOut, int32_t* bitrateOut) {
  Json::Value parsed;
  const Json::Value* data = nullptr;
  if (slot != nullptr && slot->data != nullptr) {
    data = &static_cast<const CKSStreamConfigData*>(slot->data.get())->Data();
  } else {
    Json::Value root;
    if (!json::Parse(text, root)) return -1;
    if (!CheckResult(root)) return -2;
    const Json::Value* member = json::Find(root, {"data"});
    if (member == nullptr || member->isNull()) return -3;
    if (slot != nullptr) {
      slot->data = std::make_unique<CKSStreamConfigData>(*member);
      data = &static_cast<const CKSStreamConfigData*>(slot->data.get())->Data();
    } else {
      // Copied out because member points into root, which ends with this block while data is used
      // after it.
      parsed = *member;
      data = &parsed;
    }
  }
  // Must come before setting.stream is indexed. The slot has been filled by now, so even a call
  // with a bad k leaves it usable for the next one.
  if (k < 0 || static_cast<size_t>(k) >= VideoSetting::kMaxStreams) return -5;
  if (!data->isObject()) return -5;
  // Stand in for outputs the caller did not ask for, as ParseStream writes through both pointers
  // without a test.
  int32_t modeScratch = 0;
  int32_t bitrateScratch = 0;
  return ParseStream(*data, setting.camera_index, k, setting.stream[k],
                     modeOut != nullptr ? modeOut : &modeScratch,
                     bitrateOut != nullptr ? bitrateOut : &bitrateScratch);
}

int32_t QualityFromText(std::string_view text) {
  const std::string lower = parse_text::Lower(text);
  // Tested ahead of "low", which both words contain; otherwise "lower" would give 4 instead of 5.
  // Unknown texts end up as 3, the same as medium.
  if (parse_text::Contains(lower, "lowest") || parse_text::Contains(lower, "lower")) return 5;
  if (parse_text::Contains(lower, "low")) return 4;
  if (parse_text::Contains(lower, "medium")) return 3;
  if (parse_text::Contains(lower, "higher")) return 2;
  if (parse_text::Contains(lower, "highest")) return 1;
  return 3;
}

// The text starts with a comma, so it can only follow another member. Values outside the cases, 3
// among them, give "Medium".
const char* QualityMember(int32_t quality) {
  switch (quality) {
    case 1:
      return ",\"video_quality\":\"Highest\"";
    case 2:
      return ",\"video_quality\":\"Higher\"";
    case 4:
      return ",\"video_quality\":\"Low\"";
    case 5:
      return ",\"video_quality\":\"Lower\"";
    default:
      return ",\"video_quality\":\"Medium\"";
  }
}

// Gives no body for a codec other than 2, 3 or 4, and then leaves rateControlValid unwritten.
std::optional<std::string> BuildStreamConfigBody(const CKestrionCore::StreamConfigParams& params,
                                                 const std::string& key, bool* rateControlValid) {
  const char* codec = nullptr;
  switch (params.codec) {
    case 3:
      codec = "H.264";
      break;
    case 4:
      codec = "H.265";
      break;
    case 2:
      codec = "MJPEG";
      break;
    default:
      return std::nullopt;
  }
  const bool validRate = params.rate_control == 1 || params.rate_control == 2;
  // An invalid rate control does not stop the build: the body says "VBR", and this flag is how the
  // caller learns of it.
  if (rateControlValid != nullptr) *rateControlValid = validRate;
  const char* rate = params.rate_control == 1 ? "CBR" : "VBR";

  std::string body = "{\"version\":\"1.0\",\"data\":{\"channel_info\":{" + JsonString(key) +
                     platform::Format(
                         ":{\"stream_type\":\"Normal\",\"video_encode_type\":\"%s\","
                         "\"resolution\":\"%d x %d\",\"bitrate_control\":\"%s\"",
                         codec, params.width, params.height, rate);
  // Zero means not set for the optional numbers from here on: the member is left out of the body.
  if (params.fps != 0) body += platform::Format(",\"fps\":%d", params.fps);
  if (params.custom_bitrate != 0) body += ",\"bitrate_mode\":\"UserDefined\"";
  if (params.bitrate != 0) body += platform::Format(",\"bitrate\":%d", params.bitrate);
  // With codec 2 the mode still says "UserDefined", but the custom value is not sent.
  if (params.custom_bitrate != 0 && params.codec != 2) {
    body += platform::Format(",\"custom_bitrate\":%d", params.custom_bitrate);
  }
  if (params.gop != 0) body += platform::Format(",\"i_frame_interval\":%d", params.gop);
  body += QualityMember(params.quality);
  body += "}}}}";
  return body;
}

// Converts a codec id into the codec number of the write request. The 0 for unknown ids makes
// BuildStreamConfigBody return no body.
int32_t WriteCodecFromCodecId(int32_t codecId) {
  switch (codecId) {
    case 6:
    case 25:
      return 3;
    case 28:
    case 29:
      return 4;
    case 5:
      return 2;
    default:
      return 0;
  }
}

// Not interchangeable with WriteCodecFromCodecId: 12 gives 1 here and 0 there, 29 gives 0 here and
// 4 there.
uint8_t CamRes2CodecType(int32_t codecId) {
  switch (codecId) {
    case 28:
      return 4;
    case 6:
    case 25:
      return 3;
    case 5:
      return 2;
    case 12:
      return 1;
    default:
      return 0;
  }
}

int32_t NormalFps(int32_t fps) {
  // Values above 1000 are taken as thousandths and rounded down: 29970 gives 29, while 1000 itself
  // stays 1000.
  return fps > 1000 ? fps / 1000 : fps;
}
