/*
 * Turns a core's saved state into one flat block of bytes and back, and works out the path of the
 * file that holds it. The layout is a header, the capability record, the channel block, then three
 * lists (profiles, channels, alarm inputs), each led by its count. Encode sizes the block with
 * FileSize and fills it front to back; Decode walks the same order with a Cursor and stops at the
 * first part that does not fit, leaving the earlier parts in Restored. Header numbers and counts
 * have a fixed byte order, but the records are raw struct copies. A change to the layout therefore
 * has to be made in both directions.
 */
#include "core/device_data_file.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/debug_output.h"
#include "platform/files.h"
#include "platform/text.h"

namespace devicedata {

namespace {

// Header offsets.
constexpr size_t kSizeField = 0x000;
constexpr size_t kStreamPresence = 0x004;
constexpr size_t kStreamsPerChannel = 0x008;
constexpr size_t kRtspPort = 0x00C;
constexpr size_t kIpChannelCount = 0x010;
constexpr size_t kAnalogChannelCount = 0x014;
constexpr size_t kChannelTotal = 0x016;
constexpr size_t kProfileChannelTotal = 0x018;
constexpr size_t kProfileChannelAnalog = 0x01A;
constexpr size_t kProfileChannelNetwork = 0x01C;
// The field before this one takes two bytes at 0x01C, so 0x01E and 0x01F are a gap that stays
// zero.
constexpr size_t kAudioChannelMask = 0x020;
constexpr size_t kHybridAnalogCount = 0x024;
constexpr size_t kEventBitMask = 0x028;
// The text may run up to the next offset: 0x04C - 0x02C leaves 32 bytes.
constexpr size_t kMacAddress = 0x02C;
constexpr size_t kRtspOptionFlag = 0x04C;
constexpr size_t kRtspOptionValue = 0x050;
constexpr size_t kAudioDeliveryFlag = 0x054;
constexpr size_t kRtspFormat = 0x058;
constexpr size_t kFirstSeriesFlag = 0x05C;
constexpr size_t kSecondSeriesFlag = 0x060;
constexpr size_t kDeviceType = 0x064;
// The capability record is written right at kHeaderSize, so the last header field must end exactly
// there. Only the end is checked; the offsets in between have to be kept free of overlap by hand.
static_assert(kDeviceType + kDeviceTypeField == kHeaderSize);

// Lowest byte first, whatever the machine's own order: 0x12345678 is stored as 78 56 34 12.
void Put32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

void Put16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

// Each byte is widened before its shift; a top byte of 0x80 or more would otherwise be shifted
// into the sign bit of an int.
uint32_t Get32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

uint16_t Get16(const uint8_t* at) {
  return static_cast<uint16_t>(at[0] | at[1] << 8);
}

// The length is bounded by the field, so a text that fills it without a terminator ends at the
// field's edge instead of running into the next one.
std::string GetText(const uint8_t* at, size_t field) {
  const char* text = reinterpret_cast<const char*>(at);
  return std::string(text, strnlen(text, field));
}

void EncodeHeader(const Header& h, uint8_t* at) {
  Put32(at + kSizeField, static_cast<uint32_t>(kHeaderSize));
  Put32(at + kStreamPresence, h.streamPresence);
  Put32(at + kStreamsPerChannel, h.streamsPerChannel);
  Put32(at + kRtspPort, h.rtspPort);
  Put32(at + kIpChannelCount, h.ipChannelCount);
  Put16(at + kAnalogChannelCount, h.analogChannelCount);
  Put16(at + kChannelTotal, h.channelTotal);
  Put16(at + kProfileChannelTotal, h.profileChannelTotal);
  Put16(at + kProfileChannelAnalog, h.profileChannelAnalog);
  Put16(at + kProfileChannelNetwork, h.profileChannelNetwork);
  Put32(at + kAudioChannelMask, h.audioChannelMask);
  Put32(at + kHybridAnalogCount, h.hybridAnalogCount);
  Put32(at + kEventBitMask, h.eventBitMask);
  platform::CopyToField(reinterpret_cast<char*>(at + kMacAddress), kMacField, h.macAddress);
  Put32(at + kRtspOptionFlag, h.rtspOptionFlag);
  Put32(at + kRtspOptionValue, h.rtspOptionValue);
  Put32(at + kAudioDeliveryFlag, h.audioDeliveryFlag);
  Put32(at + kRtspFormat, h.rtspFormat);
  Put32(at + kFirstSeriesFlag, h.firstSeriesFlag);
  Put32(at + kSecondSeriesFlag, h.secondSeriesFlag);
  platform::CopyToField(reinterpret_cast<char*>(at + kDeviceType), kDeviceTypeField, h.deviceType);
}

// Reads at fixed offsets without a length check; the caller must have made sure that kHeaderSize
// bytes are there.
Header DecodeHeader(const uint8_t* at) {
  Header h;
  h.streamPresence = Get32(at + kStreamPresence);
  h.streamsPerChannel = Get32(at + kStreamsPerChannel);
  h.rtspPort = Get32(at + kRtspPort);
  h.ipChannelCount = Get32(at + kIpChannelCount);
  h.analogChannelCount = Get16(at + kAnalogChannelCount);
  h.channelTotal = Get16(at + kChannelTotal);
  h.profileChannelTotal = Get16(at + kProfileChannelTotal);
  h.profileChannelAnalog = Get16(at + kProfileChannelAnalog);
  h.profileChannelNetwork = Get16(at + kProfileChannelNetwork);
  h.audioChannelMask = Get32(at + kAudioChannelMask);
  h.hybridAnalogCount = Get32(at + kHybridAnalogCount);
  h.eventBitMask = Get32(at + kEventBitMask);
  h.macAddress = GetText(at + kMacAddress, kMacField);
  h.rtspOptionFlag = Get32(at + kRtspOptionFlag);
  h.rtspOptionValue = Get32(at + kRtspOptionValue);
  h.audioDeliveryFlag = Get32(at + kAudioDeliveryFlag);
  h.rtspFormat = Get32(at + kRtspFormat);
  h.firstSeriesFlag = Get32(at + kFirstSeriesFlag);
  h.secondSeriesFlag = Get32(at + kSecondSeriesFlag);
  h.deviceType = GetText(at + kDeviceType, kDeviceTypeField);
  return h;
}

// Walks the file's bytes; nothing is read beyond them.
class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  // pos_ must never pass the end, or this unsigned subtraction would wrap to a huge value and the
  // checks below would succeed.
  size_t Remaining() const { return bytes_.size() - pos_; }
  // n bytes are there and at least one byte follows them.
  bool HasWithMore(size_t n) const { return Remaining() > n; }
  // Meant for the alarm inputs, the last list, whose final record may end exactly at the end of
  // the file. Earlier parts use HasWithMore because at least one more count follows them.
  bool Has(size_t n) const { return Remaining() >= n; }
  // Like Skip and Read32, this makes no check of its own; the caller asks HasWithMore or Has for
  // the same size first.
  void Read(void* to, size_t n) {
    std::memcpy(to, bytes_.data() + pos_, n);
    pos_ += n;
  }
  void Skip(size_t n) { pos_ += n; }
  uint32_t Read32() {
    const uint32_t v = Get32(bytes_.data() + pos_);
    // The step has to equal the four bytes Get32 reads.
    pos_ += kCountSize;
    return v;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
};

// Everything the plug-in writes is terminated; only an altered file is not.
// Its texts are cut within their fields, since the host reads them as C
// strings.
template <size_t N>
void Terminate(char (&field)[N]) {
  // N is the array's own length, so a text that fills its field loses its last character.
  field[N - 1] = '\0';
}

void TerminateTexts(DeviceCapability& cap) {
  Terminate(cap.szDeviceName);
  Terminate(cap.szManufacturer);
  for (auto& name : cap.szAlarmInName) Terminate(name);
  for (DeviceChannelEntry& channel : cap.channel) Terminate(channel.szName);
}

void TerminateTexts(StreamProfile& profile) {
  Terminate(profile.profile_token);
  Terminate(profile.codec_name);
  Terminate(profile.rtsp_url);
}

}  // namespace

// kFixedSize has to cover whatever Encode writes besides the list records: the header, the two
// records and the three counts.
size_t FileSize(size_t profiles, size_t channels, size_t alarmInputs) {
  return kFixedSize + sizeof(StreamProfile) * profiles + sizeof(NVRChannelEntry) * channels +
         sizeof(IOChannelEntry) * alarmInputs;
}

std::vector<uint8_t> Encode(const Source& source) {
  const size_t profiles = source.profiles.size();
  // The smallest of the three limits wins: with a total of 4 only the first 4 entries are written,
  // however many the table has.
  const size_t channels =
      std::min<size_t>({source.totalCam, source.channels.size(), NVRChannelTable::kMaxChannels});
  const size_t inputs = source.alarmInputCount;
  // The buffer is allocated at its final size and the pointer below moves without checks, so every
  // part written must be counted in FileSize. The zero fill also provides the header's gap and the
  // records of missing inputs.
  std::vector<uint8_t> file(FileSize(profiles, channels, inputs), 0);

  uint8_t* at = file.data();
  EncodeHeader(source.header, at);
  at += kHeaderSize;
  std::memcpy(at, &source.capability, sizeof(DeviceCapability));
  at += sizeof(DeviceCapability);
  std::memcpy(at, &source.channelBlock, sizeof(DeviceChannelBlock));
  at += sizeof(DeviceChannelBlock);

  Put32(at, static_cast<uint32_t>(profiles));
  at += kCountSize;
  // An empty list may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (profiles > 0) std::memcpy(at, source.profiles.data(), sizeof(StreamProfile) * profiles);
  at += sizeof(StreamProfile) * profiles;

  Put32(at, static_cast<uint32_t>(channels));
  at += kCountSize;
  if (channels > 0) std::memcpy(at, source.channels.data(), sizeof(NVRChannelEntry) * channels);
  at += sizeof(NVRChannelEntry) * channels;

  // Input i sits at position i; a missing index leaves its record zero.
  Put32(at, static_cast<uint32_t>(inputs));
  at += kCountSize;
  std::vector<const IOChannelEntry*> byIndex(inputs, nullptr);
  // With a count of 3 and entries for indexes 0 and 2, position 1 stays null. An index below 0 or
  // not under the count is dropped, and of two entries with the same index the first is kept.
  for (const IOChannelEntry& entry : source.alarmInputs) {
    if (entry.input_index >= 0 && static_cast<size_t>(entry.input_index) < inputs &&
        byIndex[static_cast<size_t>(entry.input_index)] == nullptr) {
      byIndex[static_cast<size_t>(entry.input_index)] = &entry;
    }
  }
  // The pointer also moves past a missing input, which keeps the later ones at their own
  // positions.
  for (size_t i = 0; i < inputs; ++i, at += sizeof(IOChannelEntry)) {
    if (byIndex[i] != nullptr) std::memcpy(at, byIndex[i], sizeof(IOChannelEntry));
  }
  return file;
}

// Fills out part by part and returns the code of the first part that fails. What was read before
// that stays in out, and LoadDeviceData still applies it.
int32_t Decode(std::span<const uint8_t> file, Restored& out) {
  if (file.size() < kHeaderSize) return kTooShort;
  Cursor in(file);
  out.header = DecodeHeader(file.data());
  in.Skip(kHeaderSize);
  if (in.Remaining() == 0) return kNothingAfterHeader;

  // A complete file goes on after this record, so one that ends exactly here counts as cut off.
  if (!in.HasWithMore(sizeof(DeviceCapability))) return kBadCapability;
  out.capability.emplace();
  in.Read(&*out.capability, sizeof(DeviceCapability));
  TerminateTexts(*out.capability);

  if (!in.HasWithMore(sizeof(DeviceChannelBlock))) return kBadChannelBlock;
  out.channelBlock.emplace();
  in.Read(&*out.channelBlock, sizeof(DeviceChannelBlock));

  if (!in.HasWithMore(kCountSize)) return kNothingAfterProfileCount;
  const uint32_t profileCount = in.Read32();
  out.profileCount = profileCount;
  if (profileCount > 0) {
    // A count that the remaining bytes cannot hold is not believed: the list
    // gets no more entries than the file could have filled.
    const size_t room = in.Remaining() / sizeof(StreamProfile);
    // If the count says 10 and the rest has room for 3, the list gets 3 entries and the reported
    // count becomes 3. The loop below still runs towards 10 and so ends with kBadProfile.
    const size_t entries = std::min<size_t>(profileCount, room);
    if (entries < profileCount) out.profileCount = static_cast<uint32_t>(entries);
    try {
      // The entries start out zeroed, so one the loop does not reach is blank rather than
      // undefined.
      out.profiles.emplace(entries, StreamProfile{});
    } catch (const std::bad_alloc&) {
      out.profiles.reset();
      out.profileCount.reset();  // a count without its list would be read past
      return kNoProfileArray;
    }
    for (uint32_t i = 0; i < profileCount; ++i) {
      if (i >= entries || !in.HasWithMore(sizeof(StreamProfile))) return kBadProfile;
      in.Read(&(*out.profiles)[i], sizeof(StreamProfile));
      TerminateTexts((*out.profiles)[i]);
    }
  }

  // Set before the count is checked, so a file that breaks off here still makes LoadDeviceData
  // provide a table.
  out.needsChannelTable = true;
  if (!in.HasWithMore(kCountSize)) return kNothingAfterChannelCount;
  const uint32_t channelCount = in.Read32();
  // The table has a fixed number of entries: a larger count would send its
  // readers past the end.
  out.totalCam = std::min<uint32_t>(channelCount, NVRChannelTable::kMaxChannels);
  // The loop covers the full count from the file, not the capped one: surplus entries are skipped
  // so that the alarm inputs are read from the right position.
  for (uint32_t i = 0; i < channelCount; ++i) {
    if (!in.HasWithMore(sizeof(NVRChannelEntry))) return kBadChannelEntry;
    if (i < NVRChannelTable::kMaxChannels) {
      out.channels.emplace_back();
      in.Read(&out.channels.back(), sizeof(NVRChannelEntry));
      Terminate(out.channels.back().szName);
    } else {
      in.Skip(sizeof(NVRChannelEntry));
    }
  }

  // Encode writes a count of 0 as the last four bytes when there are no inputs, so having nothing
  // after the count is a normal end and not an error.
  if (!in.HasWithMore(kCountSize)) return kLoaded;
  const uint32_t inputCount = in.Read32();
  // The list grows only as records are found, so an oversized count reserves no memory and ends
  // with kBadAlarmInput when the bytes run out.
  for (uint32_t i = 0; i < inputCount; ++i) {
    if (!in.Has(sizeof(IOChannelEntry))) return kBadAlarmInput;
    IOChannelEntry entry;
    in.Read(&entry, sizeof(IOChannelEntry));
    entry.input_name[sizeof(entry.input_name) - 1] = '\0';
    out.alarmInputs.push_back(entry);
  }
  return kLoaded;
}

const char* AlarmType(const IOChannelEntry& entry) {
  // Enabled is tested first: a disabled input is "Off" even when normally_closed is set.
  if (entry.enabled == 0) return "Off";
  if (entry.normally_closed != 0) return "NormallyClose";
  return "NormallyOpen";
}

std::string FileName(const std::string& address, uint32_t port) {
  // The address comes from the host and must name exactly one file inside
  // the ConnectInfo folder: every character other than an ASCII letter, a
  // digit, '.', '-' or '_' becomes '_'. Separators, drive colons, wildcards
  // and control characters are gone, and since the name starts with "R_" no
  // run of dots can make it "." or "..".
  std::string safe = address;
  for (char& c : safe) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
    // For example, "cam:a" with port 8080 gives "R_cam_a_8080.dat".
    if (!keep) c = '_';
  }
  return "R_" + safe + "_" + std::to_string(static_cast<int32_t>(port)) + ".dat";
}

const std::string& BaseFolder() {
  // The lambda runs on the first call only, and C++ makes other threads wait for it, so the folder
  // is looked up and created once per process. The returned text ends with a separator, which
  // FilePath relies on.
  static const std::string folder = [] {
    const char sep = platform::PathSeparator();
    std::string base = platform::CommonAppDataFolder();
    if (base.empty() || base.back() != sep) base += sep;
    base += "Norvantic";
    platform::CreateFolder(base);
    return base + sep;
  }();
  return folder;
}

std::string FilePath(const std::string& address, uint32_t port, bool createFolder) {
  const std::string folder = BaseFolder() + "ConnectInfo";
  // With false the ConnectInfo folder is not created here, though BaseFolder may still create its
  // own folder on its first call.
  if (createFolder) platform::CreateFolder(folder);
  return folder + platform::PathSeparator() + FileName(address, port);
}

}  // namespace devicedata
