// The host reads these records by offset: check the bytes where they land.
#include "session_test_support.h"

namespace {

class RecordLayoutTest : public SessionTest {};

// Fills the record through the normal device calls, then reads it as plain bytes, so a moved or
// resized field fails even if the code using its name still works. The alarm counts differ (4 in,
// 2 out), which would expose a swap of the two.
TEST_F(RecordLayoutTest, CapabilityRecordAndChannelBlockBytes) {
  Describe(R"({"channel_num":3,"analog_channel_num":0,"local_alarmin_num":4,
               "local_alarmout_num":2,"device_type":"NR-T","manufacturer":"Maker",
               "talkback":"talkfull","stream_profile":{"items":["MainStream"]}})",
           R"({"channel_info":{"CH1":{"resolution":"1x1","audio":true},
               "CH2":{"resolution":"1x1"},"CH3":{"resolution":"1x1"}}})",
           "{}",
           R"({"channel_param":{"items":[{"connect_status":"online"},
               {"channel_name":"Yard","connect_status":"online","ability":["ptz"]}]}})");
  Reply("/API/SystemInfo/Base/Get",
        Ok(R"({"device_name":"Hall","software_version":"v3.4_2023_10_05"})"));
  // The device name and the software version come from this answer; the MAC address is passed in
  // as text by the next call.
  ASSERT_EQ(core.GetSystemInfo(), 1);
  ASSERT_TRUE(core.CompleteCapabilityRecord("01:02:03:04:05:06"));

  const auto* obj = reinterpret_cast<const uint8_t*>(&core.ObjInfo());
  // Checked first, because the offsets below only make sense inside a record of this size.
  ASSERT_EQ(sizeof(core.ObjInfo()), 2976u);
  // Version 3.4 with date 2023_10_05 packs into decimal digits as 3, 04, 231005, which gives
  // 304231005.
  EXPECT_EQ(U32At(obj, 0x000), 304231005u);
  EXPECT_EQ(U32At(obj, 0x004), 401u);
  EXPECT_EQ(U16At(obj, 0x008), 3);
  EXPECT_EQ(U16At(obj, 0x00A), 2);
  EXPECT_EQ(U16At(obj, 0x00C), 4);
  EXPECT_EQ(U16At(obj, 0x00E), 2);
  EXPECT_EQ(U16At(obj, 0x012), 0);
  EXPECT_EQ(U32At(obj, 0x016), 1u);
  // Channel entries start at 0x01C and are 44 bytes long, with a 32-byte name at 12. The second
  // name is therefore at 28 + 44 + 12 = 84. The first channel item has no name, and its entry
  // reads "CH1".
  for (uint32_t n = 0; n < 3; ++n) EXPECT_EQ(U32At(obj, 0x01C + 44 * n), n);
  EXPECT_EQ(TextAt(obj, 0x01C + 12, 32), "CH1");
  EXPECT_EQ(TextAt(obj, 0x01C + 44 + 12, 32), "Yard");
  EXPECT_EQ(U32At(obj, 0x2E0), 4u);
  EXPECT_EQ(U32At(obj, 0x2E4), 0x40000u);
  EXPECT_EQ(U32At(obj, 0x2F4), 53u);
  EXPECT_EQ(U32At(obj, 0x2F8), 0x40000u);
  EXPECT_EQ(TextAt(obj, 0x97C, 32), "Hall");
  // The text "01:02:03:04:05:06" is stored as six raw bytes, not as characters.
  const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(std::memcmp(obj + 0x99C, mac, 6), 0);
  EXPECT_EQ(TextAt(obj, 0x9B8, 32), "Maker");
  EXPECT_EQ(U16At(obj, 0x9DA), 0xFFFF);
  EXPECT_EQ(U16At(obj, 0x9DC), 0xFFFF);  // audio on CH1
  EXPECT_EQ(U16At(obj, 0x9FC), 0x0E01);
  EXPECT_EQ(obj[0x9FE], 1);
  EXPECT_EQ(U32At(obj, 0xA08), 0xFFu);
  EXPECT_EQ(U32At(obj, 0xA20), 1u << 27);
  EXPECT_EQ(U32At(obj, 0xA2C), 0x20E00u);

  // The channel block starts at byte 2648 of the same record. Its first mask, 0x7, has a bit for
  // each of the three channels; 0x2 has only bit 1, the channel that lists "ptz".
  const uint8_t* block = obj + 2648;
  EXPECT_EQ(U32At(block, 0x00), 0x7u);
  EXPECT_EQ(U32At(block, 0x1C), 0x2u);
  EXPECT_EQ(U32At(block, 0x20), 1u);
  EXPECT_EQ(U32At(block, 0x24), 0xFFFFu);
  EXPECT_EQ(U16At(block, 0x38), 0xFFFF);

  // Nothing else of the record is written.
  const size_t written[][2] = {{0x000, 0x010}, {0x012, 0x01A}, {0x01C, 0x2E0}, {0x2E0, 0x2E8},
                               {0x2F4, 0x2FC}, {0x97C, 0x9A2}, {0x9B8, 0x9D8}, {0x9DA, 0x9DE},
                               {0x9FC, 0x9FF}, {0xA08, 0xA0C}, {0xA20, 0xA24}, {0xA2C, 0xA30}};
  // The ranges are half open: bytes 0x010 and 0x011 fall between the first two and must still be
  // zero. The scan stops where the channel block begins.
  for (size_t i = 0; i < 2648; ++i) {
    bool inside = false;
    for (const auto& range : written) inside = inside || (i >= range[0] && i < range[1]);
    if (!inside) {
      EXPECT_EQ(obj[i], 0) << "offset " << i;
    }
  }
}

// Only the main stream is listed, so there is one profile per channel and index 1 is CH2.
TEST_F(RecordLayoutTest, ProfileAndChannelTableBytes) {
  Describe(R"({"channel_num":2,"stream_profile":{"items":["MainStream"]}})",
           R"({"channel_info":{"CH1":{"resolution":"640x480","video_encode_type":"h.265",
               "fps":12,"bitrate":512,"i_frame_interval":24,"audio":true},
               "CH2":{"resolution":"320x240"}}})",
           "{}",
           R"({"channel_param":{"items":[{"channel_name":"Gate","connect_status":"online",
               "ability":["ptz","talkhalf"]}]}})");
  const auto* p = reinterpret_cast<const uint8_t*>(&core.Profiles()[1]);
  EXPECT_EQ(TextAt(p, 0, 256), "CH2_0");
  EXPECT_EQ(U32At(p, 316), 1u);
  const auto* q = reinterpret_cast<const uint8_t*>(&core.Profiles()[0]);
  EXPECT_EQ(TextAt(q, 256, 32), "H265");
  // This field is a float holding 0.0, whose four bytes are all zero.
  EXPECT_EQ(U32At(q, 288), 0u);
  EXPECT_EQ(U32At(q, 292), 12u);
  EXPECT_EQ(U32At(q, 296), 512u);
  EXPECT_EQ(U32At(q, 300), 24u);
  // A signed -1 reads back as all bits set.
  EXPECT_EQ(U32At(q, 304), 0xFFFFFFFFu);
  EXPECT_EQ(U32At(q, 308), 640u);
  EXPECT_EQ(U32At(q, 312), 480u);
  // The size is also the distance between profiles in the list, so it must hold for the host to
  // step through them.
  EXPECT_EQ(sizeof(StreamProfile), 448u);

  const auto* table = reinterpret_cast<const uint8_t*>(core.ChannelTable());
  EXPECT_EQ(U32At(table, 64), 2u);
#if UINTPTR_MAX == 0xFFFFFFFFu
  // With 4-byte pointers the header is the host's 72 bytes.
  EXPECT_EQ(U32At(table, 68),
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(core.ChannelTable()->pEntries)));
  EXPECT_EQ(sizeof(NVRChannelTable), 72u);
#endif
  const auto* entry = reinterpret_cast<const uint8_t*>(core.ChannelTable()->pEntries);
  EXPECT_EQ(U32At(entry, 0), 0u);
  EXPECT_EQ(U32At(entry, 4), 1u);
  EXPECT_EQ(U32At(entry, 8), 1u);
  EXPECT_EQ(U32At(entry, 12), 1u);
  EXPECT_EQ(U32At(entry, 16), 2u);
  EXPECT_EQ(TextAt(entry, 20, 32), "Gate");
  // Table entries are 84 bytes apart. CH2 has no channel item, yet its entry still holds index 1
  // and a 1 in the next word, both known from the stream answer.
  EXPECT_EQ(U32At(entry + 84, 0), 1u);
  EXPECT_EQ(U32At(entry + 84, 4), 1u);
}

}  // namespace
