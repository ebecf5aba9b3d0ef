/*
 * Tests the connection object through the interface the host uses, on a core with no recorder
 * connected. Extend takes a command number and an untyped data pointer, so several tests build raw
 * records and check single offsets in them. The usual path is to set state in the core, call
 * through root.m_pConnection, and then compare the returned record, the core's fields and the
 * captured log text.
 */
#include "host/nor_kestrion_connection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/worker_thread.h"
#include "host_objects.h"
#include "ipcamx/device_capability.h"
#include "log_capture.h"

namespace {

// Copies with memcpy because a byte buffer gives no promise of alignment or type for a direct
// uint32_t access. Neither this nor WriteU32 checks bounds: offset + 4 must stay within the
// record.
uint32_t ReadU32(const std::vector<uint8_t>& record, size_t offset) {
  uint32_t value;
  std::memcpy(&value, record.data() + offset, sizeof(value));
  return value;
}

void WriteU32(std::vector<uint8_t>& record, size_t offset, uint32_t value) {
  std::memcpy(record.data() + offset, &value, sizeof(value));
}

struct NullDataCase {
  int32_t command;
  bool result;
  // Null means that the log is not checked for this command, not that it must be empty.
  const char* line;  // logged line, or null
};

TEST(ConnectionExtend, NullDataAnswersPerCommand) {
  HostObjects objects;
  for (const NullDataCase& c : std::vector<NullDataCase>{
           {388, true, ">>VARUvuzEzu<< (IPCAM_GET_ONVIF_VIDEO_SOURCE_COUNT) (pInfo==NULL) \n"},
           {288, false,
            ">>VARUvuzEzu<< (IPCAM_SET_DEVICE_NAME) (pSetDevName==NULL) return FALSE\n"},
           {323, false,
            ">>VARUvuzEzu<< (CMD_VS_SET_ONVIF_DEVICE_NAME) (pInfo==NULL) return FALSE\n"},
           {376, false,
            ">>VARuvuzEzu<< CMD_VS_ENABLE_ONVIF_EVENT2 EnableEvent-NULL DATA return false "
            "index(0) token()\n"},
           {385, true, nullptr},
           // Commands that read or write the record refuse a missing one.
           {65, false, nullptr},
           {283, false, nullptr},
           {284, false, nullptr},
           {287, false, nullptr},
           {368, false, nullptr},
           {384, false, nullptr},
           {999, false, nullptr},
       }) {
    // A new capture for each command, so that a line logged by an earlier one cannot satisfy the
    // check.
    LogCapture log;
    EXPECT_EQ(objects.root.m_pConnection->Extend(c.command, nullptr, 0), c.result) << c.command;
    if (c.line != nullptr) {
      EXPECT_TRUE(log.Contains(c.line)) << log.Text();
    }
  }
}

TEST(ConnectionExtend, ModelNameStoresAtMost31CharactersOfTheDeviceType) {
  HostObjects objects;
  const std::string type = "NR-THD-0123456789-ABCDEFGHIJ-0123456789";
  ASSERT_EQ(type.size(), 39u);
  // The type is 40 characters long, more than the 31 that are stored, so the cut is certain to
  // happen.
  DeviceSessionTestAccess::SetDeviceType(objects.core, type + "X");

  // The 0xAA fill marks bytes the call has not touched.
  std::vector<uint8_t> record(0x100, 0xAA);
  WriteU32(record, 0x10, 0x12345678);
  ASSERT_TRUE(objects.root.m_pConnection->Extend(287, record.data(), 0));
  // The command echoes the value from offset 0x10 at 0x38 and writes a fixed 0xF0000000 at 0x34.
  EXPECT_EQ(ReadU32(record, 0x38), 0x12345678u);
  EXPECT_EQ(ReadU32(record, 0x34), 0xF0000000u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + 0x3C), 31),
            type.substr(0, 31));
  // The name takes 31 bytes from 0x3C, and the rest of the field, 0x5B to 0x7B, must be zeroed.
  // The byte at 0x7C is the first one outside it.
  for (size_t i = 0x3C + 31; i < 0x3C + 64; ++i) EXPECT_EQ(record[i], 0) << i;
  EXPECT_EQ(record[0x3C + 64], 0xAA);  // nothing past the 64-byte field
}

TEST(ConnectionExtend, ModelNameWithoutDeviceTypeFailsAfterCopyingTheValue) {
  HostObjects objects;
  std::vector<uint8_t> record(0x100, 0xAA);
  WriteU32(record, 0x10, 7);
  EXPECT_FALSE(objects.root.m_pConnection->Extend(287, record.data(), 0));
  // The value is copied before the device type is checked, so a failed call has still changed
  // offset 0x38. The fields at 0x34 and 0x3C keep their fill.
  EXPECT_EQ(ReadU32(record, 0x38), 7u);
  EXPECT_EQ(ReadU32(record, 0x34), 0xAAAAAAAAu);
  EXPECT_EQ(record[0x3C], 0xAA);
}

TEST(ConnectionExtend, EventMaskZeroIsStoredAndAccepted) {
  HostObjects objects;
  LogCapture log;
  // The first word is the camera index, the second the event mask. A mask of 0 is a real value
  // that replaces the initial 0xFFFF, not a request to leave it alone.
  uint32_t data[2] = {3, 0};
  EXPECT_EQ(objects.core.EventBitMask(), 0xFFFFu);
  EXPECT_TRUE(objects.root.m_pConnection->Extend(376, data, 0));
  EXPECT_EQ(objects.core.EventBitMask(), 0u);
  EXPECT_TRUE(log.Contains(
      ">>VARuvuzEzu<< CMD_VS_ENABLE_ONVIF_EVENT2 EnableEvent index(0) token() - dwBitMask(0), "
      "dwCamIndex(3)\n"));
  // The audio object's command 165 is the same operation.
  data[1] = 0x11;
  EXPECT_TRUE(objects.root.m_pAudio->Extend(165, data, 0));
  EXPECT_EQ(objects.core.EventBitMask(), 0x11u);
  EXPECT_FALSE(objects.root.m_pAudio->Extend(166, data, 0));
}

TEST(ConnectionExtend, RtspOptionAndChannelTablePointer) {
  HostObjects objects;
  std::vector<uint8_t> record(16, 0);
  WriteU32(record, 4, 0xBEEF);
  EXPECT_TRUE(objects.root.m_pConnection->Extend(368, record.data(), 0));
  // The flag becomes 1 although the first word of the record is 0; the stored value comes from
  // offset 4.
  EXPECT_EQ(objects.core.m_dwRtspOptionFlag, 1u);
  EXPECT_EQ(objects.core.m_dwRtspOptionValue, 0xBEEFu);

  void* table = &record;  // overwritten with the core's (absent) table
  // The data argument is the address of a pointer variable, which the command fills in. It starts
  // out non-null so that the overwrite shows.
  EXPECT_TRUE(objects.root.m_pConnection->Extend(384, &table, 0));
  EXPECT_EQ(table, nullptr);
}

struct SourceCountCase {
  uint32_t first;
  uint32_t second;
  uint16_t analog;
  bool stored;
  uint32_t count;
};

TEST(ConnectionExtend, VideoSourceCountFollowsTheDeviceFamily) {
  // The first series flag wins and gives 1, even when both are set. The second alone gives 256,
  // and with neither the analog channel count is used. If that is 0 too, nothing is stored and the
  // 0x5A5A5A5A fill remains.
  for (const SourceCountCase& c :
       {SourceCountCase{1, 0, 16, true, 1}, SourceCountCase{0, 1, 16, true, 256},
        SourceCountCase{1, 1, 0, true, 1}, SourceCountCase{0, 0, 16, true, 16},
        SourceCountCase{0, 0, 0, false, 0x5A5A5A5A}}) {
    HostObjects objects;
    DeviceSessionTestAccess::SetSeries(objects.core, c.first, c.second);
    DeviceSessionTestAccess::SetAnalogChannelCount(objects.core, c.analog);
    uint32_t direct = 0x5A5A5A5A;
    EXPECT_EQ(objects.core.GetAnalogCamCount(&direct), c.stored);
    EXPECT_EQ(direct, c.count);

    LogCapture log;
    uint32_t record[2] = {0, 0x5A5A5A5A};
    // The command answers true even when the core stored no count; the caller's old value then
    // stays in the record and is what gets logged.
    EXPECT_TRUE(objects.root.m_pConnection->Extend(388, record, 0));
    EXPECT_EQ(record[1], c.count);
    EXPECT_TRUE(log.Contains(
        ">>VARUvuzEzu<< (IPCAM_GET_ONVIF_VIDEO_SOURCE_COUNT) pInfo->dwVidSourceCount(" +
        std::to_string(static_cast<int>(c.count)) + ") \n"));
  }
}

TEST(ConnectionOperations, CopiesTheCapabilityRecordAndTheChannelBlock) {
  HostObjects objects;
  objects.core.Capability().num_camera = 9;
  objects.core.Capability().dwFirmwareVersion = 304231005;
  objects.core.ChannelBlock().dwChannelMask = 0x1FF;
  LogCapture log;

  DeviceCapability capability;
  // The 0xCC fill differs from the source, so the byte comparison passes only if the whole record
  // was copied, including any padding.
  std::memset(&capability, 0xCC, sizeof(capability));
  EXPECT_TRUE(objects.root.m_pConnection->GetIPCamInfo(&capability, 0));
  EXPECT_EQ(std::memcmp(&capability, &objects.core.Capability(), sizeof(capability)), 0);
  EXPECT_TRUE(log.Contains(">>VARuvuzEzu<< CNorKestrionConnection::GetIPCamInfo  num_camera=9\n"));

  DeviceChannelBlock block;
  std::memset(&block, 0xCC, sizeof(block));
  EXPECT_TRUE(objects.root.m_pConnection->GetChannelBlock(&block, 0));
  EXPECT_EQ(std::memcmp(&block, &objects.core.ChannelBlock(), sizeof(block)), 0);
  std::memset(&block, 0xCC, sizeof(block));
  // Command 65 delivers the same block as GetChannelBlock.
  EXPECT_TRUE(objects.root.m_pConnection->Extend(65, &block, 0));
  EXPECT_EQ(block.dwChannelMask, 0x1FFu);

  EXPECT_FALSE(objects.root.m_pConnection->GetIPCamInfo(nullptr, 0));
}

TEST(ConnectionOperations, KeepAliveAndConnectPostOnlyToAnExistingWorker) {
  HostObjects objects;
  LogCapture log;
  // With no worker set there is nowhere to post, and both calls still report success.
  EXPECT_TRUE(objects.root.m_pConnection->KeepAlive(0));
  EXPECT_TRUE(objects.root.m_pConnection->Connect(0));
  EXPECT_TRUE(log.Contains(">>VARuvuzEzu<< CNorKestrionConnection::GetIPCamInfo ---A \n"));

  CKSWorkerThread worker;  // its queue is enough: nothing needs to run
  objects.root.SetWorkerThread(&worker);
  EXPECT_TRUE(objects.root.m_pConnection->KeepAlive(0));
  EXPECT_TRUE(objects.root.m_pConnection->Connect(0));
  platform::Message message;
  // Both messages are already queued, so the waits return at once, in the order in which they were
  // posted.
  ASSERT_TRUE(worker.WaitMessage(message));
  EXPECT_EQ(message.id, static_cast<uint32_t>(kMsgKeepAlive));
  ASSERT_TRUE(worker.WaitMessage(message));
  EXPECT_EQ(message.id, static_cast<uint32_t>(kMsgConnect));
  // The worker is declared after objects and is destroyed first, so the root must let go of the
  // pointer here.
  objects.root.SetWorkerThread(nullptr);

  // Without a root object behind it, KeepAlive returns false, unlike a root that merely has no
  // worker.
  CNorKestrionConnection orphan(nullptr);
  EXPECT_FALSE(orphan.KeepAlive(0));
}

TEST(ConnectionOperations, AdjustableAttributeFlagsTranslate) {
  struct Case {
    uint32_t presence;
    uint32_t flags;
  };
  // The bits are mapped one by one, not shifted: 0x09 is 0x01 and 0x08, which become 0x02 and
  // 0x10, together 0x12. Bits above 0x10 have no counterpart, so 0xE0 gives 0.
  for (const Case& c :
       {Case{0x01, 0x02}, Case{0x02, 0x04}, Case{0x04, 0x20}, Case{0x08, 0x10}, Case{0x10, 0x08},
        Case{0x1F, 0x3E}, Case{0x09, 0x12}, Case{0xE0, 0}, Case{0, 0}}) {
    EXPECT_EQ(CNorKestrionConnection::TranslateAttributeFlags(c.presence), c.flags) << c.presence;
  }
}

TEST(ConnectionOperations, AdjustableAttributesAreTrueAndZeroWhenTheQueryFails) {
  HostObjects objects;
  LogCapture log;
  // Starts with all bits set, so the 0 below shows that the flags are cleared when the query
  // fails, not just left alone.
  uint32_t flags = 0xFFFFFFFF;
  EXPECT_TRUE(objects.root.m_pConnection->GetIPCamAttrAdj(&flags, 0, 0));
  EXPECT_EQ(flags, 0u);
  EXPECT_TRUE(log.Contains(">>VARUvuzEzu<< CNorKestrionConnection::GetIPCamAttrAdj\n"));
}

TEST(ConnectionOperations, DisconnectRunsTheCoresDisconnect) {
  HostObjects objects;
  LogCapture log;
  // Returns true although no connection was ever made; the logged line is the evidence that the
  // core's own Disconnect ran.
  EXPECT_TRUE(objects.root.m_pConnection->Disconnect(0));
  EXPECT_TRUE(log.Contains(">>ipcamKestrionDll<< Disconnect -6 token()\n"));
}

}  // namespace
