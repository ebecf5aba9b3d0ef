/*
 * Turns the parsed range answers for one camera into lines of "key=value" text.
 * BuildStreamCapabilityText writes the counts, picks the camera's member from each root and lets
 * AppendStream add that stream's lines. AppendStream first reads codecs and resolutions, then uses
 * their order and position to name keys and to find the matching frame rate and bitrate rows. A
 * wrong element type travels up as false and becomes an empty optional, so partly built text is
 * not returned.
 */
#include "query/stream_capability_text.h"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "api/json_lookup.h"
#include "platform/debug_output.h"

namespace {

std::string Without(const std::string& text, char drop) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != drop) out += c;
  }
  return out;
}

// "%d" at pos: an optional sign and digits; false when none or out of range.
bool ReadInt(const std::string& text, size_t& pos, int& out) {
  const char* begin = text.data() + pos;
  const char* end = text.data() + text.size();
  const char* digits = begin;
  // A digit must follow the sign directly. Without this test "+-5" would pass, because the '+' is
  // skipped below and from_chars accepts a minus. On failure pos keeps its old value.
  if (digits < end && (*digits == '+' || *digits == '-')) ++digits;
  if (digits == end || *digits < '0' || *digits > '9') return false;
  // from_chars takes no '+'.
  const auto [ptr, ec] = std::from_chars(*begin == '+' ? begin + 1 : begin, end, out);
  if (ec != std::errc()) return false;
  pos = static_cast<size_t>(ptr - text.data());
  return true;
}

void AppendList(std::string& out, const std::vector<std::string>& items) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += items[i];
  }
  // The line end comes only after at least one item; an empty list adds nothing to the text.
  if (!items.empty()) out += '\n';
}

// The elements of an array of texts; false when one is not a text. A
// missing array is an empty list. Control characters are dropped: a
// recorder's text must not end or break the line it is written into.
bool Texts(const Json::Value* array, std::vector<std::string>& out) {
  out.clear();
  if (array == nullptr || !array->isArray()) return true;
  for (const Json::Value& item : *array) {
    if (!item.isString()) return false;
    std::string text;
    for (const char c : item.asString()) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte >= 0x20 && byte != 0x7F) text += c;
    }
    out.push_back(std::move(text));
  }
  return true;
}

// The elements of an array of integers, as texts; false when one is not.
bool Integers(const Json::Value& array, std::vector<std::string>& out) {
  out.clear();
  if (!array.isArray()) return false;
  for (const Json::Value& item : array) {
    if (!item.isInt()) return false;
    out.push_back(std::to_string(item.asInt()));
  }
  return true;
}

// "min,max" when both are integers, else empty; false when a limit is
// present but not a number.
bool RangeText(const Json::Value& limits, std::string& out) {
  out.clear();
  if (!limits.isObject()) return true;
  const Json::Value* min = json::Find(limits, {"min"});
  const Json::Value* max = json::Find(limits, {"max"});
  for (const Json::Value* v : {min, max}) {
    if (v != nullptr && !v->isNumeric()) return false;
  }
  // Limits of 64 and 8192 give "64,8192". A single limit, or a numeric one that is not an int,
  // leaves the text empty and still counts as success.
  if (min != nullptr && max != nullptr && min->isInt() && max->isInt()) {
    out = std::to_string(min->asInt()) + "," + std::to_string(max->asInt());
  }
  return true;
}

const Json::Value* ChannelMember(const Json::Value& root, const std::string& key) {
  const Json::Value* items = json::FindObject(root, {"data", "channel_info", "items"});
  if (items == nullptr) return nullptr;
  const Json::Value* member = items->find(key.data(), key.data() + key.size());
  // A JSON null counts as an absent camera, and the caller then skips that stream.
  if (member == nullptr || member->isNull()) return nullptr;
  return member;
}

// Lines 3 to 14 for one stream; false on a list element of the wrong type.
bool AppendStream(std::string& out, int stream, const Json::Value& channel) {
  const std::string prefix = platform::Format("Stream%02d.", stream);
  std::vector<std::string> received;
  if (!Texts(json::FindArray(channel, {"items", "video_encode_type", "items"}), received)) {
    return false;
  }
  std::vector<std::string> codecs;
  // Dots separate the parts of the keys below, so "H.264" becomes "H264". The received spelling is
  // kept for the key interval lookup further down.
  for (const std::string& c : received) codecs.push_back(Without(c, '.'));

  static const Json::Value kNone;
  const Json::Value* infos = json::FindArray(channel, {"items", "streaminfo", "items"});
  // Only the first stream description is used. When it is missing or not an object, kNone takes
  // its place, and being static it outlives the references bound to it.
  const Json::Value& info = infos != nullptr && !infos->empty() ? (*infos)[0] : kNone;
  const Json::Value& abilities = info.isObject() ? info : kNone;
  std::vector<std::string> resolutions;
  if (!Texts(json::FindArray(abilities, {"resolution", "items"}), resolutions)) return false;
  // AspectName expects the 'x' right behind the width, so "1920 x 1080" has to become "1920x1080"
  // before it is grouped.
  for (std::string& r : resolutions) r = Without(r, ' ');

  // Aspect names in order of first appearance, each with its resolutions.
  std::vector<std::pair<std::string, std::vector<std::string>>> aspects;
  // For 1920x1080, 1280x960 and 1280x720 this gives 16_9 with the first and third, then 4_3 with
  // the second.
  for (const std::string& r : resolutions) {
    const std::string name = AspectName(r);
    auto it = aspects.begin();
    while (it != aspects.end() && it->first != name) ++it;
    if (it == aspects.end()) {
      aspects.emplace_back(name, std::vector<std::string>());
      // emplace_back may move the storage, so the iterator is taken anew.
      it = aspects.end() - 1;
    }
    it->second.push_back(r);
  }

  out += prefix + "CodecType=";
  AppendList(out, codecs);
  out += prefix + "ResolutionType=";
  AppendList(out, resolutions);
  for (const std::string& r : resolutions) {
    if (!r.empty()) out += prefix + r + "=" + r + "\n";
  }
  for (const std::string& c : codecs) {
    out += prefix + c + ".Resolution=";
    AppendList(out, resolutions);
  }
  std::vector<std::string> aspectNames;
  for (const auto& aspect : aspects) aspectNames.push_back(aspect.first);
  for (const std::string& c : codecs) {
    out += prefix + c + ".Resolution.Ratio=";
    AppendList(out, aspectNames);
    for (const auto& [name, members] : aspects) {
      out += prefix + c + ".Resolution.Ratio." + name + "=";
      AppendList(out, members);
    }
  }

  const Json::Value* fps = json::FindArray(abilities, {"fps", "ranges"});
  // Row j of the frame rate ranges belongs to resolution j, which is why the resolutions keep
  // their received order and their empty entries.
  for (size_t j = 0; j < resolutions.size(); ++j) {
    out += prefix + "All." + resolutions[j] + ".FPS=";
    // The recorder's list ends here: the prefix stands alone.
    if (fps == nullptr || j >= fps->size()) break;
    std::vector<std::string> rates;
    if (!Integers((*fps)[static_cast<Json::ArrayIndex>(j)], rates)) return false;
    AppendList(out, rates);
  }

  // The interval is looked up under the first codec as received, dots included. If either limit
  // cannot be read, the GOP line is left out and the stream still succeeds.
  if (!received.empty()) {
    const Json::Value* gop =
        json::FindObject(channel, {"items", "i_frame_interval", "items", received[0].c_str()});
    int32_t min = 0;
    int32_t max = 0;
    if (gop != nullptr && json::ReadInt(*gop, {"min"}, min) && json::ReadInt(*gop, {"max"}, max)) {
      out += platform::Format("%sGOP=%d,%d\n", prefix.c_str(), min, max);
    }
  }
  // The bitrate lines carry no stream prefix and are written for the main stream alone.
  if (stream != 0) return true;

  const Json::Value* bitrates = json::FindArray(abilities, {"bitrate", "ranges"});
  std::vector<std::string> rates;
  // The first bitrate row serves all codecs. A missing or empty array leaves the rates empty,
  // while a row with a non-integer fails the stream.
  if (bitrates != nullptr && !bitrates->empty() && !Integers((*bitrates)[0], rates)) return false;
  for (const std::string& c : codecs) {
    out += "VBR." + c + ".Bitrate=";
    AppendList(out, rates);
  }
  out += "CBR.FPS.LAYER=30\n";
  const Json::Value* custom = json::FindArray(abilities, {"custom_bitrate", "ranges"});
  for (size_t j = 0; j < resolutions.size(); ++j) {
    // An empty name gets no lines, but j still advances, so later resolutions keep their own
    // bitrate row.
    if (resolutions[j].empty()) continue;
    std::string range;
    if (custom != nullptr && j < custom->size() &&
        !RangeText((*custom)[static_cast<Json::ArrayIndex>(j)], range)) {
      return false;
    }
    out += "CBR." + resolutions[j] + ".CUSTOMIZED.Bitrate=" + range + "\n";
    out += "CBR." + resolutions[j] + ".30.Bitrate=" + range + "\n";
  }
  return true;
}

}  // namespace

// Text that does not parse as width, 'x' and height yields the default 16_9, as does a ratio that
// none of the tests match. Anything behind the height is ignored.
std::string AspectName(const std::string& resolution) {
  std::string name = "16_9";
  size_t pos = 0;
  int w = 0;
  int h = 0;
  if (!ReadInt(resolution, pos, w) || pos >= resolution.size() || resolution[pos] != 'x') {
    return name;
  }
  ++pos;
  // A zero side returns before the division.
  if (!ReadInt(resolution, pos, h) || w == 0 || h == 0) return name;
  const double r = static_cast<double>(w) / static_cast<double>(h);
  if (r == 1.25) {
    name = "5_4";
  } else if (r == 4.0 / 3.0) {
    // Exact comparison works because division rounds equal ratios to the same double: 1280/960 and
    // 4.0/3.0 are identical.
    name = "4_3";
  }
  if (r == 1.5) {
    // Whole-number division lets sizes near the ratio match: 2010x1900 gives 100 on both sides.
    name = "3_2";
  } else if (w / 20 == h / 19) {
    name = "20_19";
  }
  return name;
}

std::optional<std::string> BuildStreamCapabilityText(const Json::Value& mainRoot,
                                                     const Json::Value* subRoot,
                                                     const std::string& channelKey) {
  const Json::Value* items = json::FindObject(mainRoot, {"data", "channel_info", "items"});
  const int streamTotal = subRoot != nullptr ? 2 : 1;
  // The camera count comes from the main answer and covers all its channel members, not just the
  // one named by channelKey.
  std::string out =
      platform::Format("nCam=%d\n", items != nullptr ? static_cast<int>(items->size()) : 0);
  out += platform::Format("StreamTotal=%d\n", streamTotal);
  for (int s = 0; s < streamTotal; ++s) {
    const Json::Value* channel = ChannelMember(s == 0 ? mainRoot : *subRoot, channelKey);
    if (channel == nullptr) continue;
    if (!AppendStream(out, s, *channel)) return std::nullopt;
  }
  return out;
}
