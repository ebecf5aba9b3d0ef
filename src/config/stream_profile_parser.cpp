// Parsers of the main-stream and sub-stream configuration answers, which
// name every channel's streams and build the profile list.
#include <algorithm>
#include <cstring>

#include "api/json_lookup.h"
#include "api/kestrion_http_parser.h"
#include "api/parse_text.h"
#include "api/response_envelope.h"
#include "platform/debug_output.h"
#include "platform/text.h"

namespace {

// Results the parsers below return in place of 1. The first three come from opening the answer;
// kBadStream and kMissingChannel are returned by GetStreamProfileResponse alone.
constexpr int32_t kNotJson = -1;
constexpr int32_t kNotSuccess = -2;
constexpr int32_t kNoData = -3;
constexpr int32_t kBadStream = -4;
constexpr int32_t kMissingChannel = -5;

// The "data" object of an answer, or the parser's negative result.
int32_t OpenAnswer(std::string_view text, Json::Value& root, const Json::Value*& data) {
  if (!json::Parse(text, root)) return kNotJson;
  if (!CheckResult(root)) return kNotSuccess;
  // data points into root, so the caller has to keep root alive and unchanged for as long as it
  // uses data.
  data = json::FindObject(root, {"data"});
  return data != nullptr ? 1 : kNoData;
}

// The member of "channel_info" named key; null when missing or JSON null.
const Json::Value* ChannelMember(const Json::Value& data, const std::string& key) {
  const Json::Value* member = json::Find(data, {"channel_info", key.c_str()});
  return (member != nullptr && !member->isNull()) ? member : nullptr;
}

void SetBit(uint32_t* mask, uint32_t bit) {
  // Positions from 32 up have no bit in the mask and are dropped, since shifting a 32-bit value
  // that far is undefined. For them only the table entry can record audio.
  if (mask != nullptr && bit < 32) *mask |= 1u << bit;
}

// Puts -1 in the numeric fields so values of an earlier answer do not survive. It has to run
// before the readers that fill them; the codec name and token are left alone.
void ResetNumbers(StreamProfile& profile, uint32_t position) {
  profile.fps = -1;
  profile.bitrate = -1;
  profile.gop = -1;
  profile.reserved_304 = -1;
  profile.width = -1;
  profile.height = -1;
  profile.channel_position = static_cast<int32_t>(position);
}

// False when "video_encode_type" is missing or not a text.
bool ReadCodec(const Json::Value& member, StreamProfile& profile) {
  std::string type;
  if (!json::ReadString(member, {"video_encode_type"}, type)) return false;
  type = parse_text::Lower(type);
  // A text that matches none of the three leaves codec_name as it was, yet the function still
  // returns true because the member was present.
  if (parse_text::Contains(type, "h.264")) {
    platform::CopyToField(profile.codec_name, sizeof(profile.codec_name), "H264");
  } else if (parse_text::Contains(type, "h.265")) {
    platform::CopyToField(profile.codec_name, sizeof(profile.codec_name), "H265");
  } else if (parse_text::Contains(type, "mjpeg")) {
    platform::CopyToField(profile.codec_name, sizeof(profile.codec_name), "MJPG");
  }
  return true;
}

// "<width>x<height>". True when "resolution" is a text: the channel has video.
bool ReadResolution(const Json::Value& member, StreamProfile& profile) {
  std::string resolution;
  if (!json::ReadString(member, {"resolution"}, resolution)) return false;
  resolution = parse_text::Lower(resolution);
  const size_t x = resolution.find('x');
  // Without an "x" the text is taken as a height alone, so "720" gives width 0 and height 720.
  // With one, "1920x1080" splits into 1920 and 1080. A leading "x" changes neither field, but the
  // channel still counts as having video.
  if (x == std::string::npos) {
    profile.width = 0;
    profile.height = parse_text::ToInt(resolution);
  } else if (x > 0) {
    profile.width = parse_text::ToInt(std::string_view(resolution).substr(0, x));
    profile.height = parse_text::ToInt(std::string_view(resolution).substr(x + 1));
  }
  return true;
}

// Results of the reads are ignored: a channel that lacks a counter is still accepted.
void ReadCounters(const Json::Value& member, StreamProfile& profile) {
  json::ReadInt(member, {"i_frame_interval"}, profile.gop);
  json::ReadInt(member, {"fps"}, profile.fps);
  json::ReadInt(member, {"bitrate"}, profile.bitrate);
}

bool AudioOn(const Json::Value& member) {
  const Json::Value* audio = json::Find(member, {"audio"});
  if (audio == nullptr) return false;
  // Audio may come as a boolean or as a number: true and 1 mean on, 0 means off, and a text such
  // as "true" counts as off.
  if (audio->isBool()) return audio->asBool();
  return audio->isNumeric() && audio->asDouble() != 0.0;
}

// Arguments for reading one channel, all borrowed for the duration of the call. member and profile
// must be set; entry and audioMask may be null.
struct ChannelRead {
  const Json::Value* member;
  uint32_t position;  // k: the channel's list position
  StreamProfile* profile;
  NVRChannelEntry* entry;  // null beyond the channel table
  uint32_t* audioMask;
};

// The member of one channel into its profile; true when it has video.
bool ReadChannel(const ChannelRead& r, bool defaultCodec, const std::string& key) {
  // Audio is only ever switched on here. A channel without it leaves its mask bit and dwHaveAudio
  // as they were, so clearing them is up to the caller.
  if (AudioOn(*r.member)) {
    SetBit(r.audioMask, r.position);
    if (r.entry != nullptr) r.entry->dwHaveAudio = 1;
  }
  ResetNumbers(*r.profile, r.position);
  // ReadCodec has to stay first in the condition, as it fills the name for every channel. The
  // default applies only when the member is missing or not a text, not when the codec is an
  // unknown one.
  if (!ReadCodec(*r.member, *r.profile) && defaultCodec) {
    platform::CopyToField(r.profile->codec_name, sizeof(r.profile->codec_name), "H264");
    platform::DebugOutputW(
        platform::Format(">>VARUvuzEzu<< CKestrionHttpParser::ERMGetMainStreamConfigResponse ch "
                         "video_encode_type NULL (%s) Set to default H264",
                         key.c_str()));
  }
  // The resolution alone decides whether the channel has video; the codec and counters have no
  // say, and the counters are read either way.
  const bool video = ReadResolution(*r.member, *r.profile);
  ReadCounters(*r.member, *r.profile);
  return video;
}

// Null means there is no table or the index is outside it. Callers must test for that, and go on
// to fill the profile without an entry.
NVRChannelEntry* TableEntry(NVRChannelTable* table, uint32_t index) {
  if (table == nullptr || table->pEntries == nullptr || index >= NVRChannelTable::kMaxChannels) {
    return nullptr;
  }
  return &table->pEntries[index];
}

// Profile of stream (0 main, 1 sub) at list position k, or null past the list.
StreamProfile* ProfileAt(const KSStreamConfigTarget& t, uint32_t k, uint32_t sub) {
  if (t.pProfiles == nullptr || t.dwStreams == 0 || k >= t.dwChannels) return nullptr;
  // A channel's profiles lie side by side, main first and sub last. With two streams, position 3
  // has main at 6 and sub at 7; with one stream both land at 3. The product is taken in 64 bits so
  // a large k cannot wrap past the check below.
  const uint64_t index = uint64_t{k} * t.dwStreams + (sub != 0 ? t.dwStreams - 1 : 0);
  if (index >= t.dwProfileCount) return nullptr;
  return &t.pProfiles[index];
}

// Tokens join the channel key and a stream suffix, for example "CH1_0" for main and "IP_CH2_1" for
// sub.
void WriteToken(StreamProfile& profile, const std::string& key, const char* suffix) {
  platform::CopyToField(profile.profile_token, sizeof(profile.profile_token), key + suffix);
}

std::string Key(const char* prefix, uint32_t number) {
  return platform::Format("%s%u", prefix, number);
}

// Network-camera channels to look for after the analog ones.
uint32_t IPChannelsToRead(uint32_t budget, uint32_t analogWithVideo, uint32_t channels) {
  // Compared before subtracting because the values are unsigned: a budget of 4 with 6 analog
  // channels must give 0, not a huge count. A budget of 24 with 16 gives 8, if channels allows
  // that many.
  const uint32_t wanted = budget > analogWithVideo ? budget - analogWithVideo : 0;
  return std::min(wanted, channels);
}

}  // namespace

// The total of channels used to work out how many network cameras to look for. Some device types
// have a fixed total that overrides the counts passed in.
uint32_t CKestrionHttpParser::ChannelBudget(uint32_t ipCount, uint32_t analogCount) const {
  const std::string& type = m_strDeviceType;
  if (parse_text::Contains(type, "qmd3274") || parse_text::Contains(type, "qmt3274")) return 24;
  if (parse_text::Contains(type, "qmd3233") || parse_text::Contains(type, "qmt3233")) return 20;
  if (parse_text::Contains(type, "qmt5")) return 8;
  // The sum is cut to 16 bits, so 65536 + 4 would give 4.
  return static_cast<uint16_t>(ipCount + analogCount);
}

// Fills the main-stream profiles, analog channels first and network cameras right behind them.
// total is the next free list position across both groups, and it also serves as the audio bit.
int32_t CKestrionHttpParser::ERMGetMainStreamConfigResponse(std::string_view text,
                                                            const KSStreamConfigTarget& t) const {
  uint16_t total = 0;
  uint16_t analog = 0;
  // Cleared before parsing so that a failed answer reports zero channels instead of old counts.
  // dwTotalCam, in contrast, is set from dwChannels even when the answer turns out unusable.
  if (t.pTotalCount != nullptr) *t.pTotalCount = 0;
  if (t.pAnalogTotal != nullptr) *t.pAnalogTotal = 0;
  if (t.pChannelTable != nullptr) {
    // Readers walk dwTotalCam entries; the table holds no more than 256.
    t.pChannelTable->dwTotalCam = std::min<uint32_t>(t.dwChannels, NVRChannelTable::kMaxChannels);
  }
  Json::Value root;
  const Json::Value* data = nullptr;
  if (const int32_t opened = OpenAnswer(text, root, data); opened != 1) return opened;

  // Kept apart from analog because only channels with video use up the budget; an analog channel
  // without video leaves room for one more network camera.
  uint32_t analogWithVideo = 0;
  const uint32_t analogLimit = std::min<uint32_t>(t.dwChannels, NVRChannelTable::kMaxChannels);
  for (uint32_t a = 1; a <= analogLimit; ++a) {
    const std::string key = Key("CH", a);
    const Json::Value* member = ChannelMember(*data, key);
    // The first gap ends the group: with CH1, CH2 and CH4 present, only two are read. This also
    // keeps a - 1 equal to k in this loop.
    if (member == nullptr) break;
    const uint32_t k = total;
    StreamProfile* profile = ProfileAt(t, k, 0);
    if (profile == nullptr) break;
    WriteToken(*profile, key, "_0");
    NVRChannelEntry* entry = TableEntry(t.pChannelTable, a - 1);
    const bool video = ReadChannel({member, k, profile, entry, t.pAudioMask}, false, key);
    if (entry != nullptr) {
      entry->dwChannel = a - 1;
      entry->dwHaveVideo = video ? 1 : 0;
    }
    ++total;
    ++analog;
    if (video) ++analogWithVideo;
  }

  // With 8 network and 8 analog channels counted and no fixed total, 5 analog channels with video
  // leave 11 to look for. ProfileAt still stops the loop once the list is full.
  const uint32_t ipChannels =
      IPChannelsToRead(ChannelBudget(t.dwIPCount, t.dwAnalogCount), analogWithVideo, t.dwChannels);
  for (uint32_t i = 1; i <= ipChannels; ++i) {
    const std::string key = Key("IP_CH", i);
    const Json::Value* member = ChannelMember(*data, key);
    if (member == nullptr) break;
    const uint32_t k = total;
    StreamProfile* profile = ProfileAt(t, k, 0);
    if (profile == nullptr) break;
    NVRChannelEntry* entry = TableEntry(t.pChannelTable, k);
    // Network cameras get H264 when the codec is missing. The result is not used: these channels
    // are marked as having video below, whatever their resolution says.
    ReadChannel({member, k, profile, entry, t.pAudioMask}, true, key);
    WriteToken(*profile, key, "_0");
    if (entry != nullptr) {
      entry->dwChannel = k;
      entry->dwHaveVideo = 1;
    }
    ++total;
  }

  // Reached only after a usable answer, including one without any channels, where both counts are
  // 0.
  if (t.pTotalCount != nullptr) *t.pTotalCount = total;
  if (t.pAnalogTotal != nullptr) *t.pAnalogTotal = analog;
  return 1;
}

// Adds the sub-stream profiles, and audio where present, to the same target. Unlike the
// main-stream parser it leaves the totals, dwChannel and dwHaveVideo alone.
int32_t CKestrionHttpParser::ERMGetSubStreamConfigResponse(std::string_view text,
                                                           const KSStreamConfigTarget& t) const {
  Json::Value root;
  const Json::Value* data = nullptr;
  if (const int32_t opened = OpenAnswer(text, root, data); opened != 1) return opened;

  uint32_t handled = 0;
  uint32_t analogWithVideo = 0;
  // The limit comes from the analog count, not from the answer, since missing channels do not end
  // this loop.
  const uint32_t analogLimit = std::min<uint32_t>(t.dwAnalogCount, NVRChannelTable::kMaxChannels);
  for (uint32_t a = 1; a <= analogLimit; ++a) {
    const uint32_t k = handled;
    StreamProfile* profile = ProfileAt(t, k, 1);
    if (profile == nullptr) break;
    const std::string key = Key("CH", a);
    // Every analog channel keeps its place, present in the answer or not.
    WriteToken(*profile, key, "_1");
    // When the member is missing the profile receives its token and nothing else; its other fields
    // keep their earlier contents.
    if (const Json::Value* member = ChannelMember(*data, key); member != nullptr) {
      NVRChannelEntry* entry = TableEntry(t.pChannelTable, k);
      if (ReadChannel({member, k, profile, entry, t.pAudioMask}, false, key)) ++analogWithVideo;
    }
    // Advances for missing channels too, so CH3 stays at position 2 even when CH2 is absent.
    ++handled;
  }

  const uint32_t ipChannels =
      IPChannelsToRead(ChannelBudget(t.dwIPCount, t.dwAnalogCount), analogWithVideo, t.dwChannels);
  for (uint32_t i = 1; i <= ipChannels; ++i) {
    const std::string key = Key("IP_CH", i);
    const Json::Value* member = ChannelMember(*data, key);
    if (member == nullptr) break;
    const uint32_t k = handled;
    StreamProfile* profile = ProfileAt(t, k, 1);
    if (profile == nullptr) break;
    WriteToken(*profile, key, "_1");
    NVRChannelEntry* entry = TableEntry(t.pChannelTable, k);
    // No default codec here: a missing "video_encode_type" leaves the codec name already in the
    // profile.
    ReadChannel({member, k, profile, entry, t.pAudioMask}, false, key);
    ++handled;
  }
  return 1;
}

int32_t CKestrionHttpParser::GetStreamProfileResponse(std::string_view text, uint32_t channelCount,
                                                      int32_t stream, StreamProfile* profiles,
                                                      uint32_t profileCount,
                                                      uint32_t& audioMask) const {
  Json::Value root;
  const Json::Value* data = nullptr;
  if (const int32_t opened = OpenAnswer(text, root, data); opened != 1) return opened;
  // Tested after the answer is opened, so an unusable answer is reported ahead of a wrong stream
  // number.
  if (stream != 1 && stream != 2) return kBadStream;

  // Both streams: main at 2k, sub at 2k + 1. A list sized for one stream
  // per channel holds position k at k, whichever stream that is.
  const uint32_t streams = (channelCount > 0 && profileCount / channelCount >= 2) ? 2u : 1u;
  const uint32_t offset = stream == 2 ? streams - 1 : 0;
  const char* suffix = stream == 1 ? "_0" : "_1";

  uint32_t k = 0;
  // a numbers the channels in the answer and k the places filled. If CH2 has no video, CH3 takes
  // place 1 but keeps channel_position 2 and audio bit 2.
  for (uint32_t a = 1; k < channelCount; ++a) {
    const uint64_t index = uint64_t{k} * streams + offset;
    if (profiles == nullptr || index >= profileCount) break;
    const std::string key = Key("CH", a);
    const Json::Value* member = ChannelMember(*data, key);
    // Running out of channels before channelCount places are filled is an error here. Profiles
    // written up to then stay filled.
    if (member == nullptr) return kMissingChannel;
    bool audio = false;
    if (json::ReadBool(*member, {"audio"}, audio) && audio) SetBit(&audioMask, a - 1);
    StreamProfile& profile = profiles[index];
    ResetNumbers(profile, a - 1);
    ReadCodec(*member, profile);
    // A channel without video does not take a place: the next one reuses it.
    if (ReadResolution(*member, profile)) {
      WriteToken(profile, key, suffix);
      ReadCounters(*member, profile);
      ++k;
    }
  }
  return 1;
}
