/*
 * Saves and loads a recorder's data through CKestrionCore and compares the files on disk with what
 * the core reports. For a load, a SavedRecorder is encoded with devicedata::Encode, its bytes are
 * written to the core's own path, and the result is read back through accessors or by saving
 * again. The fixture's cores share one path, so SetUp clears it before each test. The last test
 * makes cores of its own with odd addresses and checks where their files land.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/device_data_file.h"
#include "core/kestrion_core.h"
#include "data_folder_environment.h"
#include "debug_log_capture.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// An output stream does not create missing folders, so the parent is made first and a test can
// write before the core has set up ConnectInfo. Truncation drops the tail of a longer file written
// earlier.
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

IOChannelEntry Input(int32_t index, const char* name, uint32_t enabled, uint32_t normallyClosed) {
  IOChannelEntry entry{};
  entry.input_index = index;
  // One byte less than the field is copied into a zeroed entry, so even a name that is too long
  // ends in a NUL.
  std::strncpy(entry.input_name, name, sizeof(entry.input_name) - 1);
  entry.enabled = enabled;
  entry.normally_closed = normallyClosed;
  return entry;
}

// A file as a recorder with 4 channels of two streams and 3 inputs leaves it.
struct SavedRecorder {
  // Eight profiles are four channels times two streams. The channel vector has the full table size
  // although only four entries are filled; totalCam tells how many of them count.
  SavedRecorder() : profiles(8), channels(NVRChannelTable::kMaxChannels) {
    devicedata::Header& h = source.header;
    h.streamPresence = 3;
    h.streamsPerChannel = 2;
    h.rtspPort = 10554;
    // The device's counts and the profile list's differ, as with a recorder
    // that lists fewer channels than it reports.
    h.ipChannelCount = 4;
    h.analogChannelCount = 4;
    h.channelTotal = 8;
    h.profileChannelTotal = 4;
    h.profileChannelAnalog = 3;
    h.profileChannelNetwork = 1;
    h.audioChannelMask = 0x5;
    h.hybridAnalogCount = 0;
    h.eventBitMask = 0x00F0;
    h.macAddress = "00:1A:2b:3C:4d:5E";
    h.rtspOptionFlag = 1;
    h.rtspOptionValue = 9;
    h.audioDeliveryFlag = 1;
    h.rtspFormat = 1;
    h.firstSeriesFlag = 1;
    h.secondSeriesFlag = 0;
    h.deviceType = "NR-THD4";
    source.capability.num_camera = 4;
    source.capability.wAlarmInCount = 3;
    std::strcpy(source.capability.szDeviceName, "Gate");
    source.channelBlock.dwChannelMask = 0xF;
    // Two profiles in a row belong to one channel: i = 7 gives token CH4_1, width 640 and
    // channel_position 3. Tokens count channels from 1, positions from 0.
    for (size_t i = 0; i < profiles.size(); ++i) {
      std::snprintf(profiles[i].profile_token, sizeof(profiles[i].profile_token), "CH%zu_%zu",
                    i / 2 + 1, i % 2);
      std::strcpy(profiles[i].codec_name, "H264");
      profiles[i].width = i % 2 == 0 ? 1920 : 640;
      profiles[i].channel_position = static_cast<int32_t>(i / 2);
    }
    for (size_t i = 0; i < 4; ++i) {
      channels[i].dwChannel = static_cast<uint32_t>(i + 1);
      channels[i].dwHaveVideo = 1;
      std::snprintf(channels[i].szName, sizeof(channels[i].szName), "Camera %zu", i + 1);
    }
    // One input is normally open, one normally closed and one off. The off input has
    // normally_closed 0 because a load gives 0 back for any input that is off; a 1 here would
    // break the byte comparison after a save.
    inputs = {Input(0, "Local<-1", 1, 0), Input(1, "Local<-2", 1, 1), Input(2, "Local<-3", 0, 0)};
    source.profiles = profiles;
    source.totalCam = 4;
    source.channels = channels;
    // Count and entries are separate fields of source, so a test that replaces inputs has to
    // assign both again.
    source.alarmInputCount = inputs.size();
    source.alarmInputs = inputs;
  }
  std::vector<uint8_t> Bytes() const { return devicedata::Encode(source); }

  devicedata::Source source;
  std::vector<StreamProfile> profiles;
  std::vector<NVRChannelEntry> channels;
  std::vector<IOChannelEntry> inputs;
};

// Each test gets a new fixture and with it a core that has loaded nothing. There is no TearDown: a
// file left by one test is removed by the next SetUp or goes with the temporary folder.
class CoreDeviceDataTest : public testing::Test {
 protected:
  void SetUp() override {
    // Every core here keeps its default recorder address: one file.
    path_ = core_.DeviceDataFilePath();
    // With an error code, remove does not throw, so a missing file or folder cannot stop a test
    // before it starts.
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  CKestrionCore core_;
  std::string path_;
};

TEST_F(CoreDeviceDataTest, PathIsTheRecordersFileInConnectInfo) {
  EXPECT_EQ(path_, DataFolderEnvironment::Folder() + "/Norvantic/ConnectInfo/R_127.0.0.1_4321.dat");
}

// A core that has loaded nothing has no channel table, and the save must give up before it creates
// a file. The log text is matched up to its newline, so a change of wording fails here.
TEST_F(CoreDeviceDataTest, SaveWithoutChannelTableWritesNoFile) {
  DebugLogCapture log;
  EXPECT_EQ(core_.SaveDeviceData(), 0);
  EXPECT_TRUE(log.Contains(">>VARuvuzEzu<< SaveDeviceData() return FALSE-1 m_pSNVR == NULL\n"));
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(CoreDeviceDataTest, LoadRefusesMissingShortAndOversizedFiles) {
  EXPECT_EQ(core_.LoadDeviceData(), devicedata::kCannotOpen);
  EXPECT_TRUE(fs::is_directory(fs::path(path_).parent_path()));  // made before the load

  // The header takes 2180 bytes; this file is one byte short of it.
  WriteAll(path_, std::vector<uint8_t>(2179, 0));
  EXPECT_EQ(core_.LoadDeviceData(), devicedata::kTooShort);

  // Larger than any recorder's data: refused without being read.
  {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    // Seeking to the limit and putting one byte makes the file kMaxFileSize + 1 bytes long without
    // writing the bytes in between.
    out.seekp(static_cast<long>(devicedata::kMaxFileSize));
    out.put('\0');
  }
  // Only a negative result is asked for, not a particular code.
  EXPECT_LT(core_.LoadDeviceData(), 0);
  EXPECT_EQ(core_.ChannelTable(), nullptr);
}

TEST_F(CoreDeviceDataTest, LoadRestoresTheCoreAndSaveWritesTheSameBytes) {
  SavedRecorder saved;
  const std::vector<uint8_t> original = saved.Bytes();
  WriteAll(path_, original);
  ASSERT_EQ(core_.LoadDeviceData(), devicedata::kLoaded);

  EXPECT_EQ(core_.StreamBits(), 3u);
  EXPECT_EQ(core_.StreamsPerChannel(), 2u);
  EXPECT_EQ(core_.RtspPort(), 10554u);
  EXPECT_EQ(core_.AnalogChannelCount(), 4u);
  EXPECT_EQ(core_.ChannelTotal(), 8u);
  EXPECT_EQ(core_.ProfileChannelTotal(), 4u);
  EXPECT_EQ(core_.ProfileChannelAnalog(), 3u);
  EXPECT_EQ(core_.ProfileChannelNetwork(), 1u);
  EXPECT_EQ(core_.AudioChannelMask(), 0x5u);
  EXPECT_EQ(core_.EventBitMask(), 0x00F0u);
  EXPECT_EQ(core_.MacAddressText(), "00:1A:2b:3C:4d:5E");
  EXPECT_EQ(core_.m_dwRtspOptionValue, 9u);
  EXPECT_EQ(core_.RtspFormat(), 1u);
  EXPECT_EQ(core_.SeriesFlag1(), 1u);
  EXPECT_EQ(core_.DeviceTypeText(), "NR-THD4");
  EXPECT_EQ(core_.Capability().num_camera, 4u);
  EXPECT_STREQ(core_.Capability().szDeviceName, "Gate");
  EXPECT_EQ(core_.ChannelBlock().dwChannelMask, 0xFu);
  ASSERT_EQ(core_.ProfileCount(), 8u);
  ASSERT_NE(core_.Profiles(), nullptr);
  EXPECT_STREQ(core_.Profiles()[7].profile_token, "CH4_1");
  // The key index counts from 0, so 2 is the channel whose tokens are CH3_0 and CH3_1.
  EXPECT_EQ(core_.GetChannelKey(2), "CH3");
  ASSERT_NE(core_.ChannelTable(), nullptr);
  EXPECT_EQ(core_.ChannelTable()->dwTotalCam, 4u);
  EXPECT_STREQ(core_.ChannelTable()->entries[3].szName, "Camera 4");
  ASSERT_EQ(core_.AlarmInputCount(), 3u);
  IOChannelEntry entry{};
  ASSERT_TRUE(core_.FindAlarmInput(1, entry));
  EXPECT_STREQ(entry.input_name, "Local<-2");
  EXPECT_EQ(entry.normally_closed, 1u);

  // The file that was loaded has to go first; otherwise the comparison could pass on the old bytes
  // although the save wrote nothing.
  fs::remove(path_);
  ASSERT_EQ(core_.SaveDeviceData(), 1);
  // Comparing whole files also covers header fields that no accessor above reads, such as
  // ipChannelCount, hybridAnalogCount and audioDeliveryFlag.
  EXPECT_EQ(ReadAll(path_), original);
}

TEST_F(CoreDeviceDataTest, AStoppedLoadKeepsWhatItRestored) {
  SavedRecorder saved;
  std::vector<uint8_t> bytes = saved.Bytes();
  bytes.resize(0x139C);  // ends right after the channel block
  WriteAll(path_, bytes);
  EXPECT_EQ(core_.LoadDeviceData(), devicedata::kBadChannelBlock);
  EXPECT_EQ(core_.DeviceTypeText(), "NR-THD4");
  EXPECT_EQ(core_.Capability().num_camera, 4u);
  // The block's 192 bytes are all in the file, but a block with nothing after it is refused, so
  // the mask stays 0 instead of 0xF. Header and capability came earlier and are kept.
  EXPECT_EQ(core_.ChannelBlock().dwChannelMask, 0u);
  EXPECT_EQ(core_.ProfileCount(), 0u);
  EXPECT_EQ(core_.ChannelTable(), nullptr);
}

TEST_F(CoreDeviceDataTest, AnInputSavedOffIsRestoredOff) {
  SavedRecorder saved;
  // The first input is saved as off and normally closed at once. Off wins on loading and the
  // closed flag is lost; the second input shows that the flag survives when the input is enabled.
  saved.inputs = {Input(0, "Local<-1", 0, 1), Input(1, "Local<-2", 1, 1)};
  saved.source.alarmInputCount = saved.inputs.size();
  saved.source.alarmInputs = saved.inputs;
  WriteAll(path_, saved.Bytes());
  ASSERT_EQ(core_.LoadDeviceData(), devicedata::kLoaded);
  IOChannelEntry off{};
  IOChannelEntry closed{};
  ASSERT_TRUE(core_.FindAlarmInput(0, off));
  ASSERT_TRUE(core_.FindAlarmInput(1, closed));
  EXPECT_EQ(off.enabled, 0u);
  EXPECT_EQ(off.normally_closed, 0u);
  EXPECT_EQ(closed.enabled, 1u);
  EXPECT_EQ(closed.normally_closed, 1u);
}

TEST_F(CoreDeviceDataTest, AnAlarmMapBeyondTheRecordsIsNotSaved) {
  SavedRecorder saved;
  WriteAll(path_, saved.Bytes());
  ASSERT_EQ(core_.LoadDeviceData(), devicedata::kLoaded);
  // The first three names are those already loaded. The map must end at exactly kMaxAlarmInputs
  // however many inputs are offered, because the size check below counts one record for each.
  for (int n = 1; n <= 20000; ++n) {
    core_.StoreAlarmInput("Local<-" + std::to_string(n), n - 1, "NormallyOpen");
  }
  ASSERT_EQ(core_.AlarmInputCount(), kMaxAlarmInputs);
  fs::remove(path_);
  ASSERT_EQ(core_.SaveDeviceData(), 1);
  // Eight profiles and four channels come from the loaded file; only the number of inputs has
  // changed.
  EXPECT_EQ(fs::file_size(path_), devicedata::FileSize(8, 4, kMaxAlarmInputs));
}

// Only an altered file can hold unterminated texts; the host reads them as
// C strings.
TEST_F(CoreDeviceDataTest, TextsOfAnAlteredFileAreTerminatedWithinTheirFields) {
  SavedRecorder saved;
  DeviceCapability& cap = saved.source.capability;
  // Filling the whole field leaves no room for a NUL, which strcpy or snprintf could not produce.
  std::memset(cap.szDeviceName, 'd', sizeof(cap.szDeviceName));
  std::memset(cap.szManufacturer, 'm', sizeof(cap.szManufacturer));
  for (auto& name : cap.szAlarmInName) std::memset(name, 'a', sizeof(name));
  for (DeviceChannelEntry& channel : cap.channel) std::memset(channel.szName, 'c', 32);
  // The vectors are changed in place and not assigned to source again, so this test relies on
  // source referring to them.
  for (StreamProfile& p : saved.profiles) {
    std::memset(p.profile_token, 't', sizeof(p.profile_token));
    std::memset(p.codec_name, 'k', sizeof(p.codec_name));
    std::memset(p.rtsp_url, 'u', sizeof(p.rtsp_url));
  }
  for (NVRChannelEntry& channel : saved.channels) std::memset(channel.szName, 'n', 32);
  WriteAll(path_, saved.Bytes());
  ASSERT_EQ(core_.LoadDeviceData(), devicedata::kLoaded);

  const DeviceCapability& loaded = core_.Capability();
  // A length of 31 in a 32-byte field means that only the last byte was turned into the NUL and
  // the rest of the text was kept. A result of 32 would mean no NUL at all.
  EXPECT_EQ(strnlen(loaded.szDeviceName, 32), 31u);
  EXPECT_EQ(strnlen(loaded.szManufacturer, 32), 31u);
  for (const auto& name : loaded.szAlarmInName) EXPECT_EQ(strnlen(name, 32), 31u);
  for (const DeviceChannelEntry& channel : loaded.channel) {
    EXPECT_EQ(strnlen(channel.szName, 32), 31u);
  }
  uint32_t count = 0;
  StreamProfile* profiles = nullptr;
  ASSERT_TRUE(core_.GetProfileList(&count, &profiles));
  ASSERT_EQ(count, 8u);
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(strnlen(profiles[i].profile_token, 256), 255u);
    EXPECT_EQ(strnlen(profiles[i].codec_name, 32), 31u);
    EXPECT_EQ(strnlen(profiles[i].rtsp_url, 128), 127u);
  }
  EXPECT_EQ(strnlen(core_.ChannelTable()->entries[3].szName, 32), 31u);
}

// The address comes from the host: whatever it holds, the file stays in
// ConnectInfo under its made-safe name.
TEST(CoreDeviceDataPathTest, HostileAddressesStayInsideConnectInfo) {
  const std::string connectInfo = DataFolderEnvironment::Folder() + "/Norvantic/ConnectInfo";
  // The addresses climb out of the folder, name the parent alone, start at the root, or hide the
  // climb behind a normal first part.
  for (const char* address : {"../../../escape", "..", "/tmp/abs", "a/../../b"}) {
    IPCamXConnInfo info;
    std::memset(&info, 0, sizeof(info));
    std::strncpy(info.szIP, address, sizeof(info.szIP) - 1);
    info.wCmdPort = 1;  // nothing listens: the connect ends at once
    info.ulHttpTimeOut = 1000;
    CKestrionCore core;
    ASSERT_TRUE(core.Init(&info, 0, nullptr));
    core.Release();  // no thread of the core runs from here on

    const std::string path = core.DeviceDataFilePath();
    EXPECT_EQ(fs::path(path).parent_path().string(), connectInfo) << address;
    WriteAll(path, SavedRecorder().Bytes());
    ASSERT_EQ(core.LoadDeviceData(), devicedata::kLoaded) << address;
    // Removed so that the existence check below can only find what the save wrote.
    fs::remove(path);
    ASSERT_EQ(core.SaveDeviceData(), 1) << address;
    // For the first address the expected name is R_.._.._.._escape_1.dat: slashes become
    // underscores and the dots, now without a separator, no longer climb.
    EXPECT_TRUE(fs::exists(connectInfo + "/" + devicedata::FileName(address, 1))) << address;
  }
  // Nothing was written anywhere but in ConnectInfo.
  for (const auto& item : fs::recursive_directory_iterator(DataFolderEnvironment::Folder())) {
    // The scan covers the whole temporary folder, so files left by other tests of this process are
    // checked too; they also have to lie in ConnectInfo.
    if (item.is_regular_file()) {
      EXPECT_EQ(item.path().parent_path().string(), connectInfo) << item.path();
    }
  }
  EXPECT_FALSE(fs::exists(DataFolderEnvironment::Folder() + "/escape"));
  // Three steps up from ConnectInfo lead beside the temporary folder, where the scan above does
  // not look.
  EXPECT_FALSE(fs::exists(fs::path(DataFolderEnvironment::Folder()).parent_path() / "escape"));
}

}  // namespace
