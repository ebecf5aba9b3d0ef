/*
 * Converts colour settings between the recorder's JSON and ColorAttribute, and builds the
 * key-frame request. The read and the write apply opposite conversions, so a change to one scale
 * has to be made in both. Brightness is the exception: it passes through unchanged in either mode.
 */
#include "config/camera_attribute_parser.h"

#include "api/json_lookup.h"
#include "config/json_string.h"
#include "platform/debug_output.h"

namespace {

// Hue, contrast and saturation are kept as signed values in unsigned bytes: 228 reads back as -28.
int32_t Signed(uint8_t byte) {
  return static_cast<int8_t>(byte);
}

}  // namespace

int32_t GetCameraAttributeResponse(std::string_view text, const std::string& key, bool raw,
                                   ColorAttribute& attribute, uint32_t& mask) {
  // Cleared before parsing, so a failed call reports no members.
  mask = 0;
  Json::Value root;
  if (!json::Parse(text, root)) return 0;
  const Json::Value* camera = json::FindObject(root, {"data", "channel_info", key.c_str()});
  if (camera == nullptr) return 0;

  struct Member {
    const char* name;
    uint8_t* byte;
    uint32_t bit;
  };
  const Member members[] = {{"hue", &attribute.hue, kColorHue},
                            {"bright", &attribute.brightness, kColorBright},
                            {"contrast", &attribute.contrast, kColorContrast},
                            {"saturation", &attribute.saturation, kColorSaturation},
                            {"sharpness", &attribute.sharpness, kColorSharpness}};
  for (const Member& m : members) {
    int32_t value = 0;
    // A member that cannot be read leaves its mask bit clear, which is how the caller tells an old
    // byte from a new one.
    if (!json::ReadInt(*camera, {m.name}, value)) continue;
    mask |= m.bit;
    // Outside raw mode a recorder value of 200 becomes 72 and 100 becomes -28, stored as 228.
    // Sharpness 255 becomes 255 / 17 = 15.
    if (raw || m.bit == kColorBright) {
      *m.byte = static_cast<uint8_t>(value);
    } else if (m.bit == kColorSharpness) {
      *m.byte = static_cast<uint8_t>(static_cast<uint8_t>(value) / 17);
    } else {
      *m.byte = static_cast<uint8_t>(value - 128);
    }
  }
  return 1;
}

std::string BuildCameraAttributeBody(const ColorAttribute& attribute, const std::string& key,
                                     bool raw) {
  int32_t hue = attribute.hue;
  int32_t bright = attribute.brightness;
  int32_t contrast = attribute.contrast;
  int32_t saturation = attribute.saturation;
  int32_t sharpness = attribute.sharpness;
  // Undoes the read's scaling: a stored 228 is -28, which plus 128 gives 100 again, and sharpness
  // 15 times 17 gives 255.
  if (!raw) {
    hue = Signed(attribute.hue) + 128;
    contrast = Signed(attribute.contrast) + 128;
    saturation = Signed(attribute.saturation) + 128;
    sharpness = attribute.sharpness * 17;
  }
  return "{\"data\":{\"channel_info\":{" + JsonString(key) +
         platform::Format(
             ":{\"hue\":%d,\"bright\":%d,\"contrast\":%d,\"saturation\":%d,\"sharpness\":%d,"
             "\"support_default\":true}}}}",
             hue, bright, contrast, saturation, sharpness);
}

std::string BuildKeyFrameBody(std::string_view token) {
  bool sub = false;
  std::string_view key;
  if (!token.empty()) {
    // The last character picks the stream and the last two are cut off to leave the key: "CH2_1"
    // gives "CH2" and the sub stream. A one-character token gives an empty key.
    sub = token.back() == '1';
    key = token.size() >= 2 ? token.substr(0, token.size() - 2) : std::string_view();
  }
  return "{\"data\":{\"channel_info\":{" + JsonString(key) +
         (sub ? ":{\"force_iframe\":true,\"stream_type\":\"Substream\"}}}}"
              : ":{\"force_iframe\":true,\"stream_type\":\"Mainstream\"}}}}");
}
