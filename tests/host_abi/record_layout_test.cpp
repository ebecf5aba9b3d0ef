// Layouts of the host's records as a host on a 32-bit platform sees them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ipcamx/ipcamx.h"

namespace {

// One expected number of a layout: the compiler's own value beside the host's, both in bytes, with
// the text that names it in a failure.
struct LayoutCase {
  const char* name;
  size_t actual;
  size_t expected;
};

// Builds one LayoutCase, with its name made from the macro's arguments. FIELD(MotionInfo, zone, 4)
// becomes { "MotionInfo::zone", offsetof(MotionInfo, zone), 4 }. The offset is what catches two
// neighbouring fields of equal size that changed places, since the record's size stays the same
// then.
#define FIELD(type, member, offset) \
  { #type "::" #member, offsetof(type, member), offset }
// The size covers what the listed offsets cannot: fields behind the last one checked, and padding
// at the end. It also matters where one record lies inside another: IOInfoChangedEventData has its
// info at 28, and 28 plus the 1148 bytes of IOInfo gives its 1176.
#define SIZE(type, size) \
  { "sizeof(" #type ")", sizeof(type), size }

void ExpectLayout(const std::vector<LayoutCase>& cases) {
  for (const LayoutCase& c : cases) {
    // A mismatch does not stop the loop, so one run shows the whole damage. A field that grew also
    // shifts those behind it; the first name reported for a record is therefore the one nearest to
    // the cause.
    EXPECT_EQ(c.actual, c.expected) << c.name;
  }
}

// Records without pointers look the same on every platform.
TEST(RecordLayout, PointerFreeRecordsMatchTheHost) {
  // Offsets are given for chosen fields only. A change between two of them shows as a shift of the
  // next one listed, so a new field needs a line of its own if its exact place matters.
  ExpectLayout({
      SIZE(DeviceChannelEntry, 44),
      SIZE(DeviceCapability, 2648),
      FIELD(DeviceCapability, num_camera, 0x008),
      FIELD(DeviceCapability, byFixed016, 0x016),
      FIELD(DeviceCapability, channel, 0x01C),
      FIELD(DeviceCapability, dwFixed2E0, 0x2E0),
      FIELD(DeviceCapability, dwFixed2F4, 0x2F4),
      FIELD(DeviceCapability, szAlarmInName, 0x55C),
      FIELD(DeviceCapability, byAlarmInState, 0x75C),
      FIELD(DeviceCapability, byAlarmOutState, 0x96C),
      FIELD(DeviceCapability, szDeviceName, 0x97C),
      FIELD(DeviceCapability, byMacAddress, 0x99C),
      FIELD(DeviceCapability, szManufacturer, 0x9B8),
      FIELD(DeviceCapability, wTalkBack, 0x9DA),
      FIELD(DeviceCapability, wAudio1Way, 0x9DC),
      FIELD(DeviceCapability, wAlarmInEnabled, 0x9E4),
      FIELD(DeviceCapability, wFixed9FC, 0x9FC),
      FIELD(DeviceCapability, byFixed9FE, 0x9FE),
      FIELD(DeviceCapability, dwFixedA08, 0xA08),
      FIELD(DeviceCapability, dwFlagsA20, 0xA20),
      FIELD(DeviceCapability, dwFlagsA2C, 0xA2C),
      SIZE(DeviceChannelBlock, 192),
      FIELD(DeviceChannelBlock, dwPTZChannelMask, 0x1C),
      FIELD(DeviceChannelBlock, dwTalkChannelMask, 0x24),
      FIELD(DeviceChannelBlock, wAudio1Way, 0x38),
      SIZE(NVRChannelEntry, 84),
      FIELD(NVRChannelEntry, dwTalk, 16),
      FIELD(NVRChannelEntry, szName, 20),
      SIZE(VideoStreamSetting, 360),
      FIELD(VideoStreamSetting, cbr_bitrate, 52),
      FIELD(VideoStreamSetting, alt_bitrate_1, 80),
      FIELD(VideoStreamSetting, alt_bitrate_2, 124),
      FIELD(VideoStreamSetting, alt_fps_2, 128),
      SIZE(VideoSetting, 3020),
      FIELD(VideoSetting, stream, 8),
      SIZE(CamRes2Info, 36),
      FIELD(CamRes2Info, codec_type, 10),
      FIELD(CamRes2Info, quality, 24),
      FIELD(CamRes2Info, vbr_bitrate, 34),
      SIZE(SetCamResRequest, 0x18),
      FIELD(SetCamResRequest, video_type, 0x02),
      FIELD(SetCamResRequest, quality, 0x10),
      FIELD(SetCamResRequest, stream_no, 0x14),
      SIZE(IOInfo, 1148),
      FIELD(IOInfo, input_names, 108),
      FIELD(IOInfo, output_names, 620),
      FIELD(IOInfo, input_mask, 1136),
      SIZE(IOChannelEntry, 140),
      FIELD(IOChannelEntry, enabled, 132),
      SIZE(StreamProfile, 448),
      FIELD(StreamProfile, fps, 292),
      FIELD(StreamProfile, channel_position, 316),
      FIELD(StreamProfile, rtsp_url, 320),
      SIZE(IPCamXTime, 16),
      SIZE(MotionEventData, 36),
      FIELD(MotionEventData, channel, 28),
      SIZE(VideoLossEventData, 32),
      FIELD(VideoLossEventData, lost, 18),
      SIZE(RecordingMapEventData, 44),
      FIELD(RecordingMapEventData, recording_high, 36),
      SIZE(RecordingStateEventData, 52),
      FIELD(RecordingStateEventData, status, 28),
      SIZE(IOTriggerEventData, 36),
      FIELD(IOTriggerEventData, trigger, 28),
      SIZE(IOInfoChangedEventData, 1176),
      FIELD(IOInfoChangedEventData, info, 28),
      SIZE(PlaybackEventData, 96),
      SIZE(ExtendPayloadHeader, 188),
      FIELD(ExtendPayloadHeader, total_length, 24),
      FIELD(ExtendPayloadHeader, year, 48),
      FIELD(ExtendPayloadHeader, data_length, 88),
      SIZE(PTZAction, 3),
      FIELD(PTZAction, action, 1),
      SIZE(PTZInfo, 0x20),
      FIELD(PTZInfo, name, 0x14),
      SIZE(ColorAttribute, 8),
      FIELD(ColorAttribute, sharpness, 5),
      SIZE(CameraAttributeRecord, 228),
      FIELD(CameraAttributeRecord, default_value, 0x28),
      FIELD(CameraAttributeRecord, enable, 0xA4),
      SIZE(MotionInfo, 100),
      FIELD(MotionInfo, zone, 4),
      SIZE(ProfileQueryInfo, 1040),
      FIELD(ProfileQueryInfo, szPassword, 0x148),
      SIZE(ProfileEntry, 608),
      FIELD(ProfileEntry, szCodecName, 0x48),
  });
}

// Where a record holds a pointer, the host's layout is the 4-byte one.
TEST(RecordLayout, PointerRecordsMatchTheHostWithFourBytePointers) {
  // The skip leaves the test at this point and is reported as skipped, not as passed. The list
  // below is still compiled on 64-bit builds, so a renamed field breaks the build there, while a
  // wrong offset shows only in a 32-bit run.
  if (sizeof(void*) != 4) GTEST_SKIP() << "pointers are " << sizeof(void*) << " bytes here";
  // The numbers depend on the pointer width. In cbInfo, pData takes bytes 12 to 15 and ulDataLen
  // follows at 16; an eight-byte pointer would push ulDataLen to 20 or beyond. From there stTime
  // starts at 20 and fills 16 bytes, which puts byReserved at 36.
  ExpectLayout({
      SIZE(IPCamXConnInfo, 600),
      FIELD(IPCamXConnInfo, ulType, 0x18C),
      FIELD(IPCamXConnInfo, ulHttpTimeOut, 0x1A0),
      FIELD(IPCamXConnInfo, ulPTZParameter, 0x1B0),
      FIELD(IPCamXConnInfo, ulConnectMode, 0x1DC),
      FIELD(IPCamXConnInfo, pProfileToken, 0x1F0),
      FIELD(IPCamXConnInfo, byReserved1F4, 0x1F4),
      SIZE(NVRChannelTable, 72),
      FIELD(NVRChannelTable, dwTotalCam, 64),
      FIELD(NVRChannelTable, pEntries, 68),
      SIZE(cbInfo, 52),
      FIELD(cbInfo, pData, 12),
      FIELD(cbInfo, ulDataLen, 16),
      FIELD(cbInfo, stTime, 20),
      FIELD(cbInfo, byReserved, 36),
      SIZE(SetInfoProfileRequest, 16),
      FIELD(SetInfoProfileRequest, capacity, 12),
      SIZE(SetInfoProfileNameRequest, 20),
      FIELD(SetInfoProfileNameRequest, max_names, 12),
      FIELD(SetInfoProfileNameRequest, slot_size, 16),
      SIZE(StreamSettingRequest, 0x14),
      FIELD(StreamSettingRequest, pBuffer, 0x08),
      FIELD(StreamSettingRequest, InputLength, 0x0C),
      FIELD(StreamSettingRequest, NeedLength, 0x10),
  });
}

}  // namespace
