// The host's video-setting records: the full per-stream setting, its
// condensed one-stream view and the change-resolution request.
#pragma once

#include <cstddef>
#include <cstdint>

// Every bit-rate and frame-rate copy holds the same value when read; a writer
// may fill any of them.
struct VideoStreamSetting {
  uint8_t reserved_0[4];
  int32_t width;
  int32_t height;
  int32_t codec_id;      // 5 MJPEG, 6 H.264, 28 H.265, 0 unknown; also 25, 29 and 12 as input
  int32_t gop;           // key-frame interval in frames, 0 when not reported
  int32_t rate_control;  // 1 variable, 2 constant, 0 not reported
  int32_t quality;       // 1 highest .. 5 lowest
  int32_t vbr_bitrate;
  int32_t vbr_fps;
  uint8_t reserved_36[16];
  int32_t cbr_bitrate;
  int32_t cbr_fps;
  uint8_t reserved_60[20];
  int32_t alt_bitrate_1;
  int32_t alt_fps_1;
  uint8_t reserved_88[36];
  int32_t alt_bitrate_2;
  int32_t alt_fps_2;
  uint8_t reserved_132[228];
};

static_assert(offsetof(VideoStreamSetting, width) == 4);
static_assert(offsetof(VideoStreamSetting, height) == 8);
static_assert(offsetof(VideoStreamSetting, codec_id) == 12);
static_assert(offsetof(VideoStreamSetting, gop) == 16);
static_assert(offsetof(VideoStreamSetting, rate_control) == 20);
static_assert(offsetof(VideoStreamSetting, quality) == 24);
static_assert(offsetof(VideoStreamSetting, vbr_bitrate) == 28);
static_assert(offsetof(VideoStreamSetting, vbr_fps) == 32);
static_assert(offsetof(VideoStreamSetting, cbr_bitrate) == 52);
static_assert(offsetof(VideoStreamSetting, cbr_fps) == 56);
static_assert(offsetof(VideoStreamSetting, alt_bitrate_1) == 80);
static_assert(offsetof(VideoStreamSetting, alt_fps_1) == 84);
static_assert(offsetof(VideoStreamSetting, alt_bitrate_2) == 124);
static_assert(offsetof(VideoStreamSetting, alt_fps_2) == 128);
static_assert(sizeof(VideoStreamSetting) == 360);

struct VideoSetting {
  static constexpr size_t kMaxStreams = 8;

  int32_t camera_index;
  int32_t stream_count;  // stream entries filled
  VideoStreamSetting stream[kMaxStreams];
  uint8_t reserved_2888[132];
};

static_assert(offsetof(VideoSetting, camera_index) == 0);
static_assert(offsetof(VideoSetting, stream_count) == 4);
static_assert(offsetof(VideoSetting, stream) == 8);
static_assert(offsetof(VideoSetting, reserved_2888) == 2888);
static_assert(sizeof(VideoSetting) == 3020);

// Condensed view of one stream.
struct CamRes2Info {
  uint32_t camera;  // only logged
  uint32_t stream_no;
  uint8_t reserved_8[2];
  uint8_t codec_type;  // 4 H.265, 3 H.264, 2 MJPEG, 1, 0 unknown
  uint8_t reserved_11;
  uint16_t width;
  uint16_t height;
  uint16_t fps;
  uint16_t gop;
  uint16_t rate_control;  // 2 variable, 1 constant
  uint16_t cbr_bitrate;
  uint32_t quality;
  uint32_t stream_no_out;
  uint16_t reserved_32;
  uint16_t vbr_bitrate;
};

static_assert(offsetof(CamRes2Info, camera) == 0);
static_assert(offsetof(CamRes2Info, stream_no) == 4);
static_assert(offsetof(CamRes2Info, codec_type) == 10);
static_assert(offsetof(CamRes2Info, reserved_11) == 11);
static_assert(offsetof(CamRes2Info, width) == 12);
static_assert(offsetof(CamRes2Info, height) == 14);
static_assert(offsetof(CamRes2Info, fps) == 16);
static_assert(offsetof(CamRes2Info, gop) == 18);
static_assert(offsetof(CamRes2Info, rate_control) == 20);
static_assert(offsetof(CamRes2Info, cbr_bitrate) == 22);
static_assert(offsetof(CamRes2Info, quality) == 24);
static_assert(offsetof(CamRes2Info, stream_no_out) == 28);
static_assert(offsetof(CamRes2Info, reserved_32) == 32);
static_assert(offsetof(CamRes2Info, vbr_bitrate) == 34);
static_assert(sizeof(CamRes2Info) == 36);

// The change-resolution request; a zero or out-of-range value keeps the
// stream's current setting.
struct SetCamResRequest {
  uint8_t reserved_0[2];
  uint8_t video_type;  // 2 MJPEG, 3 H.264, 4 H.265
  uint8_t reserved_3;
  uint16_t width;
  uint16_t height;
  uint16_t fps;
  uint16_t gop;
  uint16_t rate_control;  // 1 or 2
  uint16_t bitrate;
  uint32_t quality;    // 1..5
  uint32_t stream_no;  // 0 main, 1 sub
};

static_assert(offsetof(SetCamResRequest, video_type) == 0x02);
static_assert(offsetof(SetCamResRequest, width) == 0x04);
static_assert(offsetof(SetCamResRequest, height) == 0x06);
static_assert(offsetof(SetCamResRequest, fps) == 0x08);
static_assert(offsetof(SetCamResRequest, gop) == 0x0A);
static_assert(offsetof(SetCamResRequest, rate_control) == 0x0C);
static_assert(offsetof(SetCamResRequest, bitrate) == 0x0E);
static_assert(offsetof(SetCamResRequest, quality) == 0x10);
static_assert(offsetof(SetCamResRequest, stream_no) == 0x14);
static_assert(sizeof(SetCamResRequest) == 0x18);
