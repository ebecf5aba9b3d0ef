/*
 * Checks devicedata::Encode and Decode on byte vectors in memory, without touching a file. A
 * Recorder fills a Source with marked records, Encode turns it into bytes, and the tests either
 * look at fixed offsets or cut and patch the bytes before they decode them. Decode fills a
 * Restored as far as it gets, so both its result code and the parts it reached are checked.
 * Offsets up to the profile count are constants; later ones depend on the numbers of profiles and
 * channels and are worked out in each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/device_data_file.h"

namespace {

using devicedata::Decode;
using devicedata::Encode;
using devicedata::Restored;
using devicedata::Source;

// Puts the value together from its lowest byte up, so the check does not depend on the host's byte
// order or on alignment: 84 08 00 00 reads as 0x884. The casts come before the shifts because a
// byte of 0x80 or more shifted by 24 would not fit a signed int. The caller makes sure that four
// bytes are there.
uint32_t U32At(const std::vector<uint8_t>& file, size_t at) {
  return static_cast<uint32_t>(file[at]) | static_cast<uint32_t>(file[at + 1]) << 8 |
         static_cast<uint32_t>(file[at + 2]) << 16 | static_cast<uint32_t>(file[at + 3]) << 24;
}

uint16_t U16At(const std::vector<uint8_t>& file, size_t at) {
  return static_cast<uint16_t>(file[at] | file[at + 1] << 8);
}

// The counterpart of U32At, used to forge counts in an encoded file: 300 is stored as 2C 01 00 00.
void PutU32(std::vector<uint8_t>& file, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Stops at the first NUL or at the end of the field, so a result as long as the field means that
// the NUL is missing.
std::string TextAt(const std::vector<uint8_t>& file, size_t at, size_t size) {
  const char* text = reinterpret_cast<const char*>(file.data() + at);
  return std::string(text, strnlen(text, size));
}

IOChannelEntry Input(int32_t index, const char* name, uint32_t enabled, uint32_t normallyClosed) {
  // The entry starts zeroed, so bytes after the name are known and whole records can be compared
  // with memcmp.
  IOChannelEntry entry{};
  entry.input_index = index;
  std::strncpy(entry.input_name, name, sizeof(entry.input_name) - 1);
  entry.enabled = enabled;
  entry.normally_closed = normallyClosed;
  return entry;
}

// A recorder's data with P profiles, N channels and K alarm inputs
// (indexes 0..K-1), every record marked so that positions can be checked.
struct Recorder {
  // The channel vector has the table's full size whatever n is. Entries from n on carry
  // dwHaveVideo 0, and totalCam decides how many are written.
  Recorder(size_t p, size_t n, size_t k) : profiles(p), channels(NVRChannelTable::kMaxChannels) {
    source.header.streamPresence = 3;
    source.header.streamsPerChannel = 2;
    source.header.rtspPort = 554;
    // These counts do not follow from p, n or k, and neighbours differ, so two adjacent fields
    // written in the wrong order show up.
    source.header.ipChannelCount = 4;
    source.header.analogChannelCount = 8;
    source.header.channelTotal = 12;
    source.header.profileChannelTotal = 11;
    source.header.profileChannelAnalog = 7;
    source.header.profileChannelNetwork = 4;
    source.header.audioChannelMask = 0x81;
    source.header.hybridAnalogCount = 16;
    source.header.eventBitMask = 0xFFFF;
    source.header.macAddress = "00:1a:2b:3c:4d:5e";
    source.header.rtspOptionFlag = 1;
    source.header.rtspOptionValue = 7;
    source.header.audioDeliveryFlag = 1;
    source.header.rtspFormat = 1;
    source.header.firstSeriesFlag = 1;
    source.header.secondSeriesFlag = 0;
    source.header.deviceType = "NR-THD8 Hybrid";
    source.capability.num_camera = static_cast<uint16_t>(n);
    std::strcpy(source.capability.szDeviceName, "Lobby");
    source.channelBlock.dwChannelMask = 0xFF;
    source.channelBlock.wAudio1Way = 1;
    // For i = 5 the token is CH3_1 and the width 1005, so a record that lands in the wrong place
    // is recognised by its content.
    for (size_t i = 0; i < p; ++i) {
      std::snprintf(profiles[i].profile_token, sizeof(profiles[i].profile_token), "CH%zu_%zu",
                    i / 2 + 1, i % 2);
      profiles[i].width = static_cast<int32_t>(1000 + i);
    }
    for (size_t i = 0; i < channels.size(); ++i) {
      channels[i].dwChannel = static_cast<uint32_t>(i);
      channels[i].dwHaveVideo = i < n ? 1 : 0;
    }
    // Every second input is normally closed: i = 1 gives Local<-2 with index 1 and normally_closed
    // 1.
    for (size_t i = 0; i < k; ++i) {
      inputs.push_back(
          Input(static_cast<int32_t>(i), ("Local<-" + std::to_string(i + 1)).c_str(), 1, i % 2));
    }
    source.profiles = profiles;
    source.totalCam = static_cast<uint32_t>(n);
    source.channels = channels;
    source.alarmInputCount = inputs.size();
    source.alarmInputs = inputs;
  }
  Source source;
  std::vector<StreamProfile> profiles;
  std::vector<NVRChannelEntry> channels;
  std::vector<IOChannelEntry> inputs;
};

// Each offset is the end of the part before it: a header of 2180 bytes, plus 2648 for the
// capability gives 4828, plus 192 for the channel block gives 5020.
constexpr size_t kCapabilityAt = 0x884;
constexpr size_t kChannelBlockAt = 0x12DC;
constexpr size_t kProfileCountAt = 0x139C;

TEST(DeviceDataCodecTest, LayoutIsByteForByte) {
  Recorder r(32, 16, 4);
  const std::vector<uint8_t> file = Encode(r.source);
  // The fixed parts take 5020 bytes; then come 4 + 32 * 448 for the profiles, 4 + 16 * 84 for the
  // channels and 4 + 4 * 140 for the inputs, which makes 21272.
  ASSERT_EQ(file.size(), 21272u);
  EXPECT_EQ(devicedata::FileSize(32, 16, 4), 21272u);

  // The file begins with the size of its own header, which is also where the capability starts.
  EXPECT_EQ(U32At(file, 0x000), 2180u);
  EXPECT_EQ(U32At(file, 0x004), 3u);
  EXPECT_EQ(U32At(file, 0x008), 2u);
  EXPECT_EQ(U32At(file, 0x00C), 554u);
  EXPECT_EQ(U32At(file, 0x010), 4u);
  EXPECT_EQ(U16At(file, 0x014), 8u);
  EXPECT_EQ(U16At(file, 0x016), 12u);
  EXPECT_EQ(U16At(file, 0x018), 11u);
  EXPECT_EQ(U16At(file, 0x01A), 7u);
  EXPECT_EQ(U16At(file, 0x01C), 4u);
  // Recorder sets no field for these two bytes. They bring the next 32-bit value to 0x020 and have
  // to be zero.
  EXPECT_EQ(U16At(file, 0x01E), 0u);
  EXPECT_EQ(U32At(file, 0x020), 0x81u);
  EXPECT_EQ(U32At(file, 0x024), 16u);
  EXPECT_EQ(U32At(file, 0x028), 0xFFFFu);
  EXPECT_EQ(TextAt(file, 0x02C, 32), "00:1a:2b:3c:4d:5e");
  EXPECT_EQ(U32At(file, 0x04C), 1u);
  EXPECT_EQ(U32At(file, 0x050), 7u);
  EXPECT_EQ(U32At(file, 0x054), 1u);
  EXPECT_EQ(U32At(file, 0x058), 1u);
  EXPECT_EQ(U32At(file, 0x05C), 1u);
  EXPECT_EQ(U32At(file, 0x060), 0u);
  // The field starts at 100 and is 2080 bytes long, so it ends exactly where the header does.
  EXPECT_EQ(TextAt(file, 0x064, 2080), "NR-THD8 Hybrid");

  // From here on the records are plain images of the structs in memory. A member added to one of
  // them, or a change in its padding, changes the file format and fails here.
  EXPECT_EQ(std::memcmp(file.data() + kCapabilityAt, &r.source.capability, 2648), 0);
  EXPECT_EQ(std::memcmp(file.data() + kChannelBlockAt, &r.source.channelBlock, 192), 0);
  EXPECT_EQ(U32At(file, kProfileCountAt), 32u);
  EXPECT_EQ(std::memcmp(file.data() + kProfileCountAt + 4, r.profiles.data(), 32 * 448), 0);
  const size_t channelCountAt = kProfileCountAt + 4 + 32 * 448;
  EXPECT_EQ(U32At(file, channelCountAt), 16u);
  EXPECT_EQ(std::memcmp(file.data() + channelCountAt + 4, r.channels.data(), 16 * 84), 0);
  const size_t inputCountAt = channelCountAt + 4 + 16 * 84;
  EXPECT_EQ(U32At(file, inputCountAt), 4u);
  EXPECT_EQ(std::memcmp(file.data() + inputCountAt + 4, r.inputs.data(), 4 * 140), 0);
}

// Both texts are longer than their fields of 32 and 2080 bytes. One byte of each field is kept for
// the NUL, hence 31 and 2079 characters.
TEST(DeviceDataCodecTest, TextsAreCutToTheirFields) {
  Recorder r(0, 0, 0);
  r.source.header.macAddress = std::string(40, 'm');
  r.source.header.deviceType = std::string(3000, 'd');
  const std::vector<uint8_t> file = Encode(r.source);
  EXPECT_EQ(TextAt(file, 0x02C, 32), std::string(31, 'm'));
  EXPECT_EQ(TextAt(file, 0x064, 2080), std::string(2079, 'd'));
}

TEST(DeviceDataCodecTest, AlarmInputsSitAtTheirIndexWithGapsZeroed) {
  Recorder r(0, 0, 0);
  // Given out of order and with index 1 missing. Two entries make two slots, 0 and 1, so the entry
  // with index 2 has no slot although it is counted.
  r.inputs = {Input(2, "Local<-3", 1, 0), Input(0, "Local<-1", 1, 1)};
  r.source.alarmInputCount = r.inputs.size();
  r.source.alarmInputs = r.inputs;
  const std::vector<uint8_t> file = Encode(r.source);
  const size_t at = devicedata::kFixedSize;  // P = N = 0: the records follow the fixed part
  ASSERT_EQ(file.size(), at + 2 * 140);
  // Without profiles and channels the three counts follow each other at the end of the fixed part,
  // and the last one is that of the inputs.
  EXPECT_EQ(U32At(file, at - 4), 2u);
  EXPECT_EQ(std::memcmp(file.data() + at, &r.inputs[1], 140), 0);  // index 0
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + at + 140, file.end()),
            std::vector<uint8_t>(140, 0));  // no entry has index 1; index 2 is not saved
}

TEST(DeviceDataCodecTest, NoMoreChannelEntriesThanTheTableHolds) {
  Recorder r(0, 0, 0);
  // Recorder's vector holds 256 entries. If the encoder went by this number alone, it would read
  // 44 entries past the end.
  r.source.totalCam = 300;
  const std::vector<uint8_t> file = Encode(r.source);
  EXPECT_EQ(file.size(), devicedata::FileSize(0, 256, 0));
  // The stored count has to be capped along with the records, or a reader would take the bytes
  // that follow for channels.
  EXPECT_EQ(U32At(file, kProfileCountAt + 4), 256u);
}

TEST(DeviceDataCodecTest, RoundTrip) {
  Recorder r(6, 3, 3);
  const std::vector<uint8_t> file = Encode(r.source);
  Restored out;
  ASSERT_EQ(Decode(file, out), devicedata::kLoaded);
  ASSERT_TRUE(out.header);
  const devicedata::Header& h = *out.header;
  EXPECT_EQ(h.streamPresence, 3u);
  EXPECT_EQ(h.streamsPerChannel, 2u);
  EXPECT_EQ(h.rtspPort, 554u);
  EXPECT_EQ(h.ipChannelCount, 4u);
  EXPECT_EQ(h.analogChannelCount, 8u);
  EXPECT_EQ(h.channelTotal, 12u);
  EXPECT_EQ(h.profileChannelTotal, 11u);
  EXPECT_EQ(h.profileChannelAnalog, 7u);
  EXPECT_EQ(h.profileChannelNetwork, 4u);
  EXPECT_EQ(h.audioChannelMask, 0x81u);
  EXPECT_EQ(h.hybridAnalogCount, 16u);
  EXPECT_EQ(h.eventBitMask, 0xFFFFu);
  EXPECT_EQ(h.macAddress, "00:1a:2b:3c:4d:5e");
  EXPECT_EQ(h.rtspOptionFlag, 1u);
  EXPECT_EQ(h.rtspOptionValue, 7u);
  EXPECT_EQ(h.audioDeliveryFlag, 1u);
  EXPECT_EQ(h.rtspFormat, 1u);
  EXPECT_EQ(h.firstSeriesFlag, 1u);
  EXPECT_EQ(h.secondSeriesFlag, 0u);
  EXPECT_EQ(h.deviceType, "NR-THD8 Hybrid");
  // Both are optional, so they are tested before the comparisons below dereference them.
  ASSERT_TRUE(out.capability && out.channelBlock);
  EXPECT_EQ(std::memcmp(&*out.capability, &r.source.capability, 2648), 0);
  EXPECT_EQ(std::memcmp(&*out.channelBlock, &r.source.channelBlock, 192), 0);
  ASSERT_EQ(out.profileCount, 6u);
  ASSERT_TRUE(out.profiles);
  ASSERT_EQ(out.profiles->size(), 6u);
  EXPECT_EQ(std::memcmp(out.profiles->data(), r.profiles.data(), 6 * 448), 0);
  EXPECT_TRUE(out.needsChannelTable);
  EXPECT_EQ(out.totalCam, 3u);
  // The source had 256 entries, but only the three that totalCam counts went into the file.
  ASSERT_EQ(out.channels.size(), 3u);
  EXPECT_EQ(std::memcmp(out.channels.data(), r.channels.data(), 3 * 84), 0);
  ASSERT_EQ(out.alarmInputs.size(), 3u);
  EXPECT_EQ(std::memcmp(out.alarmInputs.data(), r.inputs.data(), 3 * 140), 0);
}

// Where a file ends decides the code: every cut of a full file, in order.
TEST(DeviceDataCodecTest, ResultCodeByWhereTheFileEnds) {
  Recorder r(2, 2, 2);
  const std::vector<uint8_t> full = Encode(r.source);
  // With two records of each kind the profiles start at 5024, the channel count is at 5920, the
  // channels start at 5924, the input count is at 6092 and the inputs start at 6096. The full file
  // has 6376 bytes.
  const size_t profilesAt = kProfileCountAt + 4;
  const size_t channelCountAt = profilesAt + 2 * 448;
  const size_t channelsAt = channelCountAt + 4;
  const size_t inputCountAt = channelsAt + 2 * 84;
  const size_t inputsAt = inputCountAt + 4;
  struct Case {
    size_t size;
    int32_t code;
  };
  // Up to the channel entries a part is accepted only if at least one more byte follows it. That
  // is why profilesAt + 447 and profilesAt + 448 share a code although the second file holds the
  // complete first profile. The inputs end the file, so other rules hold there: a count that is
  // cut off or has nothing after it still loads, and the last input may end with the file.
  const Case cases[] = {
      {0, devicedata::kTooShort},
      {2179, devicedata::kTooShort},
      {2180, devicedata::kNothingAfterHeader},
      {2181, devicedata::kBadCapability},
      {kChannelBlockAt, devicedata::kBadCapability},  // nothing after the record
      {kChannelBlockAt + 1, devicedata::kBadChannelBlock},
      {kProfileCountAt, devicedata::kBadChannelBlock},
      {kProfileCountAt + 2, devicedata::kNothingAfterProfileCount},
      {profilesAt, devicedata::kNothingAfterProfileCount},
      {profilesAt + 447, devicedata::kBadProfile},
      {profilesAt + 448, devicedata::kBadProfile},  // nothing after the first
      {channelCountAt, devicedata::kBadProfile},    // nothing after the last
      {channelCountAt + 3, devicedata::kNothingAfterChannelCount},
      {channelsAt, devicedata::kNothingAfterChannelCount},
      {channelsAt + 83, devicedata::kBadChannelEntry},
      {inputCountAt, devicedata::kBadChannelEntry},
      {inputCountAt + 1, devicedata::kLoaded},  // no room for the input count
      {inputsAt, devicedata::kLoaded},          // nothing after the input count
      {inputsAt + 139, devicedata::kBadAlarmInput},
      {inputsAt + 140 + 139, devicedata::kBadAlarmInput},
      {inputsAt + 280, devicedata::kLoaded},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("file of " + std::to_string(c.size) + " bytes");
    // A size beyond the full file would put the end iterator below out of range.
    ASSERT_LE(c.size, full.size());
    // An exactly sized copy: a read past its end is a fault the sanitizers see.
    const std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(c.size));
    Restored out;
    EXPECT_EQ(Decode(cut, out), c.code);
  }
}

TEST(DeviceDataCodecTest, WhatARestoreReachedStaysRestored) {
  Recorder r(2, 2, 2);
  const std::vector<uint8_t> full = Encode(r.source);

  // Nothing after the second profile: the first is restored, the second
  // stays zero.
  const size_t channelCountAt = kProfileCountAt + 4 + 2 * 448;
  std::vector<uint8_t> cut(full.begin(), full.begin() + static_cast<long>(channelCountAt));
  Restored out;
  EXPECT_EQ(Decode(cut, out), devicedata::kBadProfile);
  EXPECT_TRUE(out.header && out.capability && out.channelBlock);
  ASSERT_TRUE(out.profiles);
  // The list gets its size from the stored count before the records are read, so it has two
  // elements even though only one was filled.
  ASSERT_EQ(out.profiles->size(), 2u);
  EXPECT_EQ(out.profileCount, 2u);
  EXPECT_STREQ((*out.profiles)[0].profile_token, "CH1_0");
  EXPECT_EQ((*out.profiles)[1].profile_token[0], '\0');
  // The decode stopped before it reached the channel count, so no table is asked for.
  EXPECT_FALSE(out.needsChannelTable);

  // Cut inside the second alarm input: the first one is restored.
  cut.assign(full.begin(), full.end() - 1);
  Restored partial;
  EXPECT_EQ(Decode(cut, partial), devicedata::kBadAlarmInput);
  EXPECT_EQ(partial.channels.size(), 2u);
  // Unlike the profile list, this one holds only the inputs that were read completely; there is no
  // zeroed second element.
  ASSERT_EQ(partial.alarmInputs.size(), 1u);
  EXPECT_STREQ(partial.alarmInputs[0].input_name, "Local<-1");
}

TEST(DeviceDataCodecTest, NoProfilesAndNoInputs) {
  Recorder r(0, 2, 0);
  // The file ends right after an input count of 0, which is a complete file and not a cut one.
  const std::vector<uint8_t> file = Encode(r.source);
  Restored out;
  EXPECT_EQ(Decode(file, out), devicedata::kLoaded);  // K = 0
  EXPECT_EQ(out.profileCount, 0u);
  EXPECT_FALSE(out.profiles);  // no list is created for P = 0
  EXPECT_EQ(out.channels.size(), 2u);
  EXPECT_TRUE(out.alarmInputs.empty());
}

// Counts that claim more than the file holds are not believed.
TEST(DeviceDataCodecTest, HostileCountsStayWithinTheBytesPresent) {
  Recorder r(2, 2, 2);
  const std::vector<uint8_t> full = Encode(r.source);
  const size_t channelCountAt = kProfileCountAt + 4 + 2 * 448;
  const size_t inputCountAt = channelCountAt + 4 + 2 * 84;

  std::vector<uint8_t> file = full;
  PutU32(file, kProfileCountAt, 0xFFFFFFFFu);
  Restored profiles;
  EXPECT_EQ(Decode(file, profiles), devicedata::kBadProfile);
  ASSERT_TRUE(profiles.profiles);
  // After the profile count 1356 bytes are left, room for three records of 448. A list sized by
  // the forged count would need more than four thousand million of them.
  EXPECT_LE(profiles.profiles->size(), (full.size() - kProfileCountAt) / 448);
  EXPECT_EQ(profiles.profileCount, profiles.profiles->size());

  file = full;
  PutU32(file, channelCountAt, 0xFFFFFFFFu);
  Restored channels;
  EXPECT_EQ(Decode(file, channels), devicedata::kBadChannelEntry);
  // The total is capped at the table size, while the entries are limited by the bytes: 452 bytes
  // hold five of 84, the last ones read from what used to be input data.
  EXPECT_EQ(channels.totalCam, NVRChannelTable::kMaxChannels);
  EXPECT_LE(channels.channels.size(), (full.size() - channelCountAt - 4) / 84);

  file = full;
  PutU32(file, inputCountAt, 0xFFFFFFFFu);
  Restored inputs;
  EXPECT_EQ(Decode(file, inputs), devicedata::kBadAlarmInput);
  // Both real inputs are read before the third, which the forged count promises, turns out to be
  // missing.
  EXPECT_EQ(inputs.alarmInputs.size(), 2u);
}

TEST(DeviceDataCodecTest, ChannelEntriesBeyondTheTableAreReadOver) {
  Recorder r(0, 0, 1);
  std::vector<NVRChannelEntry> many(300);
  for (size_t i = 0; i < many.size(); ++i) many[i].dwChannel = static_cast<uint32_t>(i);
  r.source.channels = many;
  r.source.totalCam = 300;
  // The encoder writes no more than a table holds; build a longer file by hand.
  std::vector<uint8_t> file = Encode(r.source);
  const size_t channelCountAt = kProfileCountAt + 4;
  PutU32(file, channelCountAt, 300);
  // The position right after the 256th entry, where the input count stood. The 44 extra entries,
  // 3696 bytes, push that count and the one input back.
  const size_t insertAt = channelCountAt + 4 + 256 * 84;
  file.insert(file.begin() + static_cast<long>(insertAt),
              reinterpret_cast<const uint8_t*>(&many[256]),
              reinterpret_cast<const uint8_t*>(&many[256]) + 44 * 84);
  Restored out;
  EXPECT_EQ(Decode(file, out), devicedata::kLoaded);
  // Total and list stop at the table size although the file says 300. The other 44 entries still
  // have to be stepped over, or the input count would be taken from the middle of them.
  EXPECT_EQ(out.totalCam, 256u);
  ASSERT_EQ(out.channels.size(), 256u);
  EXPECT_EQ(out.channels[255].dwChannel, 255u);
  ASSERT_EQ(out.alarmInputs.size(), 1u);  // read after the skipped entries
  EXPECT_STREQ(out.alarmInputs[0].input_name, "Local<-1");
}

TEST(DeviceDataCodecTest, StoredTextsEndInsideTheirFields) {
  Recorder r(0, 0, 1);
  std::vector<uint8_t> file = Encode(r.source);
  std::memset(file.data() + 0x02C, 'm', 32);    // MAC field without a NUL
  std::memset(file.data() + 0x064, 'd', 2080);  // device type without a NUL
  // With no profiles or channels the single input starts at kFixedSize. Its index takes the first
  // four bytes and the name comes next.
  const size_t nameAt = devicedata::kFixedSize + 4;
  std::memset(file.data() + nameAt, 'n', 128);  // input name without a NUL
  Restored out;
  ASSERT_EQ(Decode(file, out), devicedata::kLoaded);
  // The header texts become strings and may keep all 32 and 2080 characters. The input name stays
  // in an array of 128 bytes, so its last character gives way to the NUL.
  EXPECT_EQ(out.header->macAddress, std::string(32, 'm'));
  EXPECT_EQ(out.header->deviceType, std::string(2080, 'd'));
  ASSERT_EQ(out.alarmInputs.size(), 1u);
  EXPECT_EQ(std::string(out.alarmInputs[0].input_name), std::string(127, 'n'));
}

// The enabled flag is looked at first; normally_closed matters only for an input that is on.
TEST(DeviceDataCodecTest, AlarmTypeOfAStoredInput) {
  EXPECT_STREQ(devicedata::AlarmType(Input(0, "a", 0, 1)), "Off");
  EXPECT_STREQ(devicedata::AlarmType(Input(0, "a", 0, 0)), "Off");
  EXPECT_STREQ(devicedata::AlarmType(Input(0, "a", 1, 1)), "NormallyClose");
  EXPECT_STREQ(devicedata::AlarmType(Input(0, "a", 1, 0)), "NormallyOpen");
}

}  // namespace
