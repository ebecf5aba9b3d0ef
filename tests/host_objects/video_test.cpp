/*
 * Exercises the host's video object over a core without a device, and the static conversion that
 * turns a resolution request into stream parameters. The object tests go through the interface
 * pointer and check return values, log lines and what is written to the caller's record. The
 * conversion tests need no object: TwoStreams supplies the current setting and KeepEverything a
 * request that leaves most values to it. The cases then alter a few fields and compare the result.
 */
#include "host/nor_kestrion_video.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host_objects.h"
#include "ipcamx/attribute_records.h"
#include "ipcamx/video_setting.h"
#include "log_capture.h"

namespace {

using Params = CKestrionCore::StreamConfigParams;

CNorKestrionVideo& Video(HostObjects& objects) {
  return *objects.root.Video();
}

TEST(VideoExtend, NullDataFailsForEveryTypeAndOtherTypesAnswerTrue) {
  HostObjects objects;
  LogCapture log;
  // The null check comes before the choice by type: 500 fails here but answers true below once it
  // has data.
  for (int32_t type : {22, 91, 111, 317, 500}) {
    EXPECT_FALSE(objects.root.m_pVideo->Extend(type, nullptr, 0)) << type;
  }
  EXPECT_TRUE(
      log.Contains(">>NorIPCamKestrion<< CNorKestrionVideo::Extend failed NULL data, type(500)\n"));

  uint8_t record[64] = {};
  EXPECT_TRUE(objects.root.m_pVideo->Extend(500, record, 0));
  EXPECT_TRUE(objects.root.m_pVideo->Extend(0, record, 0));
}

TEST(VideoExtend, ProfileListHandsOutTheCoresArray) {
  HostObjects objects;
  // The marker shows that the failing call, made while the core has no profiles, leaves the count
  // untouched.
  ProfileListRequest request{0xAAAA, nullptr};
  EXPECT_FALSE(objects.root.m_pVideo->Extend(317, &request, 0));
  EXPECT_EQ(request.count, 0xAAAAu);

  DeviceSessionTestAccess::SetProfiles(objects.core, 4);
  LogCapture log;
  EXPECT_TRUE(objects.root.m_pVideo->Extend(317, &request, 0));
  EXPECT_EQ(request.count, 4u);
  // The caller gets the core's own array and not a copy, so it must neither free it nor use it
  // after the core is gone.
  EXPECT_EQ(request.profiles, objects.core.Profiles());
  EXPECT_TRUE(log.Contains(">>NrVARUVuzEZU<< B4 GetProfileList-1 m_nIndex(0) count(4)\n"));
}

TEST(VideoOperations, StoredValueStreamOptionAndDefaultAttributes) {
  HostObjects objects;
  IIPCamXVideo* video = objects.root.m_pVideo;
  int32_t stored = 0;
  EXPECT_TRUE(video->GetStoredValue(&stored, 0, 0));
  EXPECT_EQ(stored, 4);
  EXPECT_TRUE(video->SetStoredValue(-9, 0, 0));
  EXPECT_TRUE(video->GetStoredValue(&stored, 0, 0));
  EXPECT_EQ(stored, -9);

  EXPECT_FALSE(video->SetStreamOption(0, 1, 77, 0));
  EXPECT_EQ(*Video(objects).StreamOption(), 0);
  EXPECT_TRUE(video->SetStreamOption(0, 0, 77, 0));
  EXPECT_EQ(*Video(objects).StreamOption(), 77);

  ColorAttribute attribute;
  // With this filler, the checks below prove that bytes 1 to 5 are written and bytes 0, 6 and 7
  // are not.
  std::memset(&attribute, 0x11, sizeof(attribute));
  EXPECT_TRUE(video->GetCameraAttribute(&attribute, 1, 0, 0));
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&attribute);
  EXPECT_EQ(bytes[0], 0x11);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(bytes[i], 128) << i;
  EXPECT_EQ(bytes[6], 0x11);
  EXPECT_EQ(bytes[7], 0x11);
}

TEST(VideoOperations, StoppingWithoutAStreamChangesNothing) {
  HostObjects objects;
  LogCapture log;
  EXPECT_TRUE(objects.root.m_pVideo->GetStream(0, 3, 0));
  EXPECT_TRUE(log.Contains(">>KestrionIPCam<< CNorKestrionVideo::GetStream index(3) bStart(0)\n"));
  EXPECT_TRUE(objects.root.m_pVideo->SetPictureOutput(1, 3, 0));
  EXPECT_EQ(Video(objects).Client(), nullptr);
}

VideoSetting TwoStreams() {
  VideoSetting setting;
  std::memset(&setting, 0, sizeof(setting));
  setting.camera_index = 2;
  setting.stream_count = 2;
  VideoStreamSetting& main = setting.stream[0];
  main.width = 1920;
  main.height = 1080;
  main.codec_id = 28;
  main.rate_control = 1;  // variable
  main.quality = 2;
  // Variable and constant figures are equal, so the expected results do not depend on which pair
  // rate_control selects.
  main.vbr_bitrate = main.cbr_bitrate = 4096;
  main.vbr_fps = main.cbr_fps = 25;
  VideoStreamSetting& sub = setting.stream[1];
  sub.width = 640;
  sub.height = 360;
  sub.codec_id = 5;
  sub.rate_control = 2;  // constant
  sub.quality = 4;
  sub.vbr_bitrate = sub.cbr_bitrate = 512;
  sub.vbr_fps = sub.cbr_fps = 15;
  return setting;
}

SetCamResRequest KeepEverything(uint32_t stream) {
  SetCamResRequest request;
  std::memset(&request, 0, sizeof(request));
  request.video_type = 0;
  request.rate_control = 0;
  // For quality the value that means keep is 9, whereas 0 does so for type, sizes, frame rate,
  // rate control and bitrate. The gop is not kept: 50 reaches the result as given.
  request.quality = 9;
  request.gop = 50;
  request.stream_no = stream;
  return request;
}

TEST(SetCamRes, KeptValuesComeFromTheStreamsCurrentSetting) {
  const VideoSetting current = TwoStreams();
  const int32_t bitrates[8] = {3000, 700};
  struct Case {
    const char* name;
    SetCamResRequest request;
    Params expected;
  };
  SetCamResRequest given = KeepEverything(0);
  given.video_type = 3;
  given.width = 1280;
  given.height = 720;
  given.fps = 12;
  given.rate_control = 2;
  given.bitrate = 2048;
  given.quality = 5;
  SetCamResRequest halfSize = KeepEverything(0);
  halfSize.width = 1280;  // height 0: both sizes are kept
  // Kept values are translated: codec_id 28 becomes 4 and 5 becomes 2, rate_control 1 becomes 2
  // and 2 becomes 1. Given ones pass unchanged, as type 3 and rate control 2 do. The leading 7 is
  // the fourth argument, not camera_index 2, and 3000 or 700 is the stream's entry in bitrates.
  const std::vector<Case> cases = {
      {"main kept", KeepEverything(0), {7, 0, 4, 1920, 1080, 25, 50, 2, 4096, 3000, 2}},
      {"sub kept", KeepEverything(1), {7, 1, 2, 640, 360, 15, 50, 1, 512, 700, 4}},
      {"all given", given, {7, 0, 3, 1280, 720, 12, 50, 2, 2048, 3000, 5}},
      {"half size", halfSize, {7, 0, 4, 1920, 1080, 25, 50, 2, 4096, 3000, 2}},
  };
  for (const Case& c : cases) {
    Params out{};
    ASSERT_TRUE(CNorKestrionVideo::MakeCamResParams(c.request, current, bitrates, 7, &out))
        << c.name;
    // Compares the whole struct at once, so a failure names the case but not the field.
    EXPECT_EQ(std::memcmp(&out, &c.expected, sizeof(out)), 0) << c.name;
  }
}

TEST(SetCamRes, UnknownCodecAndRateControlStayUnset) {
  VideoSetting current = TwoStreams();
  current.stream[0].codec_id = 12;
  current.stream[0].rate_control = 0;
  const int32_t bitrates[8] = {};
  Params out{};
  // Values without a translation leave 0 in the result, and the call still succeeds.
  ASSERT_TRUE(CNorKestrionVideo::MakeCamResParams(KeepEverything(0), current, bitrates, 0, &out));
  EXPECT_EQ(out.codec, 0);
  EXPECT_EQ(out.rate_control, 0);
}

TEST(SetCamRes, StreamNumberOutsideTheCurrentStreamsFails) {
  VideoSetting current = TwoStreams();
  // stream[1] stays filled in; the count alone makes stream 1 invalid.
  current.stream_count = 1;
  const int32_t bitrates[8] = {};
  Params out{};
  EXPECT_FALSE(CNorKestrionVideo::MakeCamResParams(KeepEverything(1), current, bitrates, 0, &out));
  EXPECT_FALSE(CNorKestrionVideo::MakeCamResParams(KeepEverything(9), current, bitrates, 0, &out));
  EXPECT_TRUE(CNorKestrionVideo::MakeCamResParams(KeepEverything(0), current, bitrates, 0, &out));

  // Through the interface: no setting could be read, so no stream exists.
  HostObjects objects;
  LogCapture log;
  SetCamResRequest request = KeepEverything(0);
  EXPECT_FALSE(objects.root.m_pVideo->Extend(111, &request, 0));
  EXPECT_TRUE(log.Contains(">>VARuvuzEzu<< CMD_VS_SET_CAM_RES stream_no error\n"));
}

}  // namespace
