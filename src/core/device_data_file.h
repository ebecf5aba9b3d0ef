// The device data file: what one successful connect learned about a
// recorder, kept per recorder address and command port so that a later
// connection can start from it instead of querying the recorder.
//
// Layout (little-endian): a 2180-byte header, the capability record, the
// channel block, then three counted arrays: profiles (448 bytes each), channel
// table entries (84 bytes each) and alarm inputs (140 bytes each), each array
// behind its u32 count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ipcamx/device_capability.h"
#include "ipcamx/io_info.h"
#include "ipcamx/stream_profile.h"

namespace devicedata {

constexpr size_t kHeaderSize = 0x884;
constexpr size_t kMacField = 32;
constexpr size_t kDeviceTypeField = 2080;
constexpr size_t kCountSize = 4;
// Header, capability record, channel block and the three counts.
constexpr size_t kFixedSize =
    kHeaderSize + sizeof(DeviceCapability) + sizeof(DeviceChannelBlock) + 3 * kCountSize;
static_assert(kFixedSize == 5032);

// A file is outside input: anything larger than the largest plausible record
// is refused before it is read.
constexpr size_t kMaxFileSize = 16 * 1024 * 1024;

// Results of a load.
enum LoadResult : int32_t {
  kLoaded = 1,
  kCannotOpen = -1,
  kTooShort = -2,
  kNoBuffer = -3,
  kNothingAfterHeader = -4,
  kBadCapability = -5,
  kBadChannelBlock = -6,
  kNothingAfterProfileCount = -7,
  kNoProfileArray = -8,
  kBadProfile = -9,
  kNoChannelTable = -10,
  kNothingAfterChannelCount = -11,
  kBadChannelEntry = -12,
  kBadAlarmInput = -13,
};

// The core's scalar members as the header stores them.
struct Header {
  uint32_t streamPresence = 0;
  uint32_t streamsPerChannel = 0;
  uint32_t rtspPort = 0;
  uint32_t ipChannelCount = 0;
  uint16_t analogChannelCount = 0;
  uint16_t channelTotal = 0;
  uint16_t profileChannelTotal = 0;
  uint16_t profileChannelAnalog = 0;
  uint16_t profileChannelNetwork = 0;
  uint32_t audioChannelMask = 0;
  uint32_t hybridAnalogCount = 0;
  uint32_t eventBitMask = 0;
  std::string macAddress;  // stored cut to 31 characters
  uint32_t rtspOptionFlag = 0;
  uint32_t rtspOptionValue = 0;
  uint32_t audioDeliveryFlag = 0;
  uint32_t rtspFormat = 0;
  uint32_t firstSeriesFlag = 0;
  uint32_t secondSeriesFlag = 0;
  std::string deviceType;  // stored cut to 2079 characters
};

// What a save writes.
struct Source {
  Header header;
  DeviceCapability capability{};
  DeviceChannelBlock channelBlock{};
  std::span<const StreamProfile> profiles;
  // The channel table: its channel count and its entries. No more entries
  // than the table holds are written, whatever the count says.
  uint32_t totalCam = 0;
  std::span<const NVRChannelEntry> channels;
  // The alarm-input map: its entry count and its entries in map order. The
  // file holds the entry of input i at position i.
  size_t alarmInputCount = 0;
  std::span<const IOChannelEntry> alarmInputs;
};

// What a load restored, part by part; a part that is absent was not reached
// (or is cut short) and leaves the core's member as it was.
struct Restored {
  std::optional<Header> header;
  std::optional<DeviceCapability> capability;
  std::optional<DeviceChannelBlock> channelBlock;
  // The profile count, and with a count above 0 the new list of exactly
  // that many profiles (those not restored stay zero).
  std::optional<uint32_t> profileCount;
  std::optional<std::vector<StreamProfile>> profiles;
  bool needsChannelTable = false;  // the core has a channel table from here on
  std::optional<uint32_t> totalCam;
  std::vector<NVRChannelEntry> channels;    // entries 0, 1, ... restored
  std::vector<IOChannelEntry> alarmInputs;  // in file order, to add or update
};

size_t FileSize(size_t profiles, size_t channels, size_t alarmInputs);

// The whole file; throws std::bad_alloc when there is no room for it.
std::vector<uint8_t> Encode(const Source& source);

// Restores from the file's bytes and returns a LoadResult. Never reads past
// the bytes given and trusts no count beyond what they hold.
int32_t Decode(std::span<const uint8_t> file, Restored& out);

// The alarm type a stored input stands for: "Off", "NormallyClose" or
// "NormallyOpen".
const char* AlarmType(const IOChannelEntry& entry);

// The file's name for a recorder: "R_<address>_<port>.dat", with the address
// made safe to be one file name.
std::string FileName(const std::string& address, uint32_t port);

// The folder ...\Norvantic\ under the common application-data folder (with a
// trailing separator), set up once per process.
const std::string& BaseFolder();

// The full path of a recorder's file; creates the ConnectInfo folder when
// createFolder is set.
std::string FilePath(const std::string& address, uint32_t port, bool createFolder);

}  // namespace devicedata
