// Parsers of the device and channel information answers.
#include "api/kestrion_http_parser.h"

#include <algorithm>
#include <cstring>

#include "api/json_lookup.h"
#include "api/log_text.h"
#include "api/parse_text.h"
#include "api/response_envelope.h"
#include "platform/debug_output.h"
#include "platform/text.h"

namespace {

constexpr size_t kNameSize = 32;

// The recorder's channel and alarm counts arrive as integers; a missing or
// other member reads as 0.
int32_t IntOrZero(const Json::Value& data, const char* name) {
  // ReadInt leaves value alone when it fails, so this initial 0 is what a missing member returns.
  int32_t value = 0;
  json::ReadInt(data, {name}, value);
  return value;
}

// Maps the device's total channel count to its network-camera share, for example 20 to 12 and 36
// to 20. A total that is not listed, including 0 from a missing member, gives 4.
uint32_t IPChannelsFor(int32_t channelNum) {
  switch (channelNum) {
    case 36:
      return 20;
    case 20:
      return 12;
    case 40:
      return 24;
    case 256:
      return 256;
    default:
      return 4;
  }
}

// "v<major>[.<minor>]_<year>_<month>_<day>", lower-cased, into
// major minor (year - 2000) month day as two-digit groups.
bool ReadFirmwareVersion(const std::string& version, uint32_t& out) {
  const size_t n = version.size();
  // The length test comes first because n is unsigned: with a shorter text n - 11 would wrap and
  // index far outside the string.
  if (n < 11 || version[0] != 'v') return false;
  if (version[n - 3] != '_' || version[n - 6] != '_' || version[n - 11] != '_') return false;
  int32_t v[5] = {0, 0, 0, 0, 0};
  // Unsigned arithmetic: hostile numbers wrap instead of overflowing.
  uint32_t result;
  // With a dot there are five numbers: "v1.2_2023_05_17" goes 102, 10223, 1022305, 102230517.
  // Without one the minor group is left out altogether, so "v3_2023_05_17" gives 3230517 and not a
  // number with a 00 group.
  if (parse_text::FoundPastStart(version, ".")) {
    parse_text::ScanInts(version, "v%d.%d_%d_%d_%d", v, 5);
    result = static_cast<uint32_t>(v[0]) * 100u + static_cast<uint32_t>(v[1]);
    result = result * 100u + (static_cast<uint32_t>(v[2]) - 2000u);
    result = result * 100u + static_cast<uint32_t>(v[3]);
    result = result * 100u + static_cast<uint32_t>(v[4]);
  } else {
    parse_text::ScanInts(version, "v%d_%d_%d_%d", v, 4);
    result = static_cast<uint32_t>(v[0]) * 100u + (static_cast<uint32_t>(v[1]) - 2000u);
    result = result * 100u + static_cast<uint32_t>(v[2]);
    result = result * 100u + static_cast<uint32_t>(v[3]);
  }
  out = result;
  return true;
}

bool ParseEnvelope(std::string_view text, Json::Value& root) {
  // The order matters: CheckResult looks at root only once the text has parsed. Callers get the
  // same false for bad JSON and for a refused result.
  return json::Parse(text, root) && CheckResult(root);
}

void SetBit(uint32_t& mask, uint32_t bit) {
  // Shifting a 32-bit value by 32 or more is undefined, so channels from 32 up are left out of the
  // mask. Channel 5 sets 0x20.
  if (bit < 32) mask |= 1u << bit;
}

}  // namespace

// Returns 1 once the envelope is accepted, even if neither member was found. Name and version are
// handled independently, so one can be updated while the other keeps its old value.
int32_t CKestrionHttpParser::GetSystemInfoResponse(std::string_view text,
                                                   DeviceCapability& capability) const {
  Json::Value root;
  if (!ParseEnvelope(text, root)) return 0;
  std::string name;
  if (json::ReadString(root, {"data", "device_name"}, name)) {
    platform::CopyToField(capability.szDeviceName, sizeof(capability.szDeviceName),
                          platform::Utf8ToAnsi(name));
  }
  std::string version;
  if (json::ReadString(root, {"data", "software_version"}, version)) {
    uint32_t number = 0;
    // Lower-casing lets a leading "V" pass the check for 'v'. The number goes through a local, so
    // a version of another form leaves dwFirmwareVersion unchanged.
    if (ReadFirmwareVersion(parse_text::Lower(version), number)) {
      capability.dwFirmwareVersion = number;
    }
  }
  return 1;
}

int32_t CKestrionHttpParser::GetDeviceInfoResponse(std::string_view text,
                                                   const KSDeviceInfoTarget& target) const {
  Json::Value root;
  if (!ParseEnvelope(text, root)) return 0;
  const Json::Value* data = json::FindObject(root, {"data"});
  if (data == nullptr) return 0;

  const int32_t channelNum = IntOrZero(*data, "channel_num");
  const int32_t analogNum = IntOrZero(*data, "analog_channel_num");
  if (m_dwDeviceKind == kDeviceKindCore) {
    // With channel_num 20 and analog_channel_num 8 this stores 8 analog, 12 network and 20 cameras
    // in all. A total of 256 comes here even with no analog channels and stores 0 and 256.
    // Otherwise, say 16 and 0, all 16 count as analog and *pIPCount is not written.
    if (analogNum != 0 || channelNum == 256) {
      if (target.pAnalogCount) *target.pAnalogCount = static_cast<uint16_t>(analogNum);
      if (target.pIPCount) *target.pIPCount = IPChannelsFor(channelNum);
    } else {
      if (target.pAnalogCount) *target.pAnalogCount = static_cast<uint16_t>(channelNum);
    }
    if (target.pNumCamera) *target.pNumCamera = static_cast<uint16_t>(channelNum);
  } else if (target.pNumCamera) {
    *target.pNumCamera = static_cast<uint16_t>(analogNum != 0 ? analogNum : channelNum);
  }

  int32_t count = 0;
  if (target.pAlarmInCount && json::ReadInt(*data, {"local_alarmin_num"}, count)) {
    *target.pAlarmInCount = static_cast<uint16_t>(count);
  }
  if (target.pAlarmOutCount && json::ReadInt(*data, {"local_alarmout_num"}, count)) {
    *target.pAlarmOutCount = static_cast<uint16_t>(count);
  }

  if (const Json::Value* items = json::FindArray(*data, {"stream_profile", "items"});
      items != nullptr && target.pStreamBits != nullptr) {
    for (const Json::Value& item : *items) {
      if (!item.isString()) continue;
      const std::string kind = parse_text::Lower(item.asString());
      // Each item adds at most one bit, the first match winning. "MainStream" and "SubStream"
      // together turn a starting 0 into 3.
      if (parse_text::Contains(kind, "mainstream")) {
        *target.pStreamBits |= 1u;
      } else if (parse_text::Contains(kind, "substream")) {
        *target.pStreamBits |= 2u;
      } else if (parse_text::Contains(kind, "mobilestream")) {
        *target.pStreamBits |= 4u;
      }
    }
  }

  std::string value;
  if (target.pMacText && json::ReadString(*data, {"mac_addr"}, value)) *target.pMacText = value;
  if (target.pDeviceType) {
    // Unlike the other members, device type and manufacturer get a default text when missing.
    // Assigning it also replaces what value still holds from the read before, such as the MAC
    // address.
    if (!json::ReadString(*data, {"device_type"}, value)) value = "NR-T Series";
    platform::CopyToField(target.pDeviceType, kDeviceTypeSize, value);
  }
  if (target.pManufacturer) {
    if (!json::ReadString(*data, {"manufacturer"}, value)) value = "Norvantic_2";
    platform::CopyToField(target.pManufacturer, kManufacturerSize, value);
  }
  if (target.pTalkBack && json::ReadString(*data, {"talkback"}, value)) {
    const std::string talk = parse_text::Lower(value);
    if (parse_text::Contains(talk, "talkfull") || parse_text::Contains(talk, "talkhalf")) {
      *target.pTalkBack = 0xFFFF;
    }
  }
  return 1;
}

int32_t CKestrionHttpParser::GetChannelInfoResponse(std::string_view text, uint32_t limit,
                                                    const KSChannelInfoTarget& target) const {
  Json::Value root;
  if (!ParseEnvelope(text, root)) return 0;
  const Json::Value* items = json::FindArray(root, {"data", "channel_param", "items"});
  if (items == nullptr) return 0;

  std::string ptzSummary = ">>NorVARuvuzEzu<< ERM ===== PTZ ENABLE : ";
  // The position in the array serves as the channel number for every target. Entries past limit
  // are ignored, and an empty array still returns 1.
  const uint32_t count = std::min<uint32_t>(items->size(), limit);
  for (uint32_t n = 0; n < count; ++n) {
    const Json::Value& item = (*items)[n];
    NVRChannelEntry* entry = nullptr;
    // Each target has its own bound, checked on its own: a channel past the end of one table gets
    // a null pointer here and is still written to the others.
    if (target.pChannelTable != nullptr && target.pChannelTable->pEntries != nullptr &&
        n < NVRChannelTable::kMaxChannels) {
      entry = &target.pChannelTable->pEntries[n];
    }
    KSCameraState* state = (target.pCameraState != nullptr && n < kCameraStateCount)
                               ? &target.pCameraState[n]
                               : nullptr;

    std::string name;
    if (json::ReadString(item, {"channel_name"}, name) && !name.empty()) {
      name = platform::Utf8ToAnsi(name);
      // Done before the status test, so a channel that is not configured still gets its name in
      // the channel table, though not in the capability block.
      if (entry != nullptr) platform::CopyToField(entry->szName, sizeof(entry->szName), name);
    } else {
      name.clear();
    }

    std::string status;
    // A missing or non-text status counts as not configured. Such a channel is marked as video
    // loss and skipped, so its PTZ and talk values stay as they were.
    if (!json::ReadString(item, {"connect_status"}, status) ||
        parse_text::Lower(status) == "notconfigured") {
      if (state != nullptr) {
        state->byVideoLoss = 1;
        state->byVideoLossMark = 1;
      }
      continue;
    }

    if (!name.empty() && n < DeviceCapability::kChannelEntries && target.pCapability) {
      DeviceChannelEntry& slot = target.pCapability->channel[n];
      platform::CopyToField(slot.szName, kNameSize, name);
    }

    if (const Json::Value* ability = json::FindArray(item, {"ability"}); ability != nullptr) {
      // Cleared only when an ability array is present, so that the loop rebuilds both values from
      // this answer. The masks in the channel block only gain bits here.
      if (entry != nullptr) {
        entry->dwHavePTZ = 0;
        entry->dwTalk = 0;
      }
      std::string line = platform::Format(">>NorVARuvuzEzu<< ERM ===== cam index(%d) ability : ",
                                          static_cast<int>(n));
      for (const Json::Value& element : *ability) {
        if (!element.isString()) continue;
        const std::string word = element.asString();
        const std::string lower = parse_text::Lower(word);
        // Whole words are compared, not parts of words. "talkfull" and "talkhalf" share one mask
        // bit but stay apart in dwTalk: 1, 2, or 3 for both.
        if (lower == "ptz") {
          if (entry != nullptr) entry->dwHavePTZ = 1;
          if (target.pChannelBlock) SetBit(target.pChannelBlock->dwPTZChannelMask, n);
        } else if (lower == "talkfull") {
          if (target.pChannelBlock) SetBit(target.pChannelBlock->dwTalkChannelMask, n);
          if (entry != nullptr) entry->dwTalk |= 1u;
        } else if (lower == "talkhalf") {
          if (target.pChannelBlock) SetBit(target.pChannelBlock->dwTalkChannelMask, n);
          if (entry != nullptr) entry->dwTalk |= 2u;
        }
        // The size is tested before appending, so a long ability list stops adding to the log line
        // once the limit is reached, while its flags are still applied.
        if (line.size() < kMaxLoggedText) line += word + ", ";
      }
      platform::DebugOutputA(LogText(line) + "\n");
      if (ptzSummary.size() < kMaxLoggedText) {
        ptzSummary += platform::Format(" cam(%d:%d),", static_cast<int>(n),
                                       entry != nullptr ? static_cast<int>(entry->dwHavePTZ) : 0);
      }
    }

    bool videoLoss = false;
    // Both bytes change together, and only for a real boolean. Without one they keep the values
    // from an earlier answer.
    if (state != nullptr && json::ReadBool(item, {"videoloss"}, videoLoss)) {
      state->byVideoLoss = videoLoss ? 1 : 0;
      state->byVideoLossMark = videoLoss ? 1 : 0;
    }
  }
  platform::DebugOutputA(LogText(ptzSummary) + "\n");
  return 1;
}
