// One stream of one channel in a connection's profile list; also the record
// layout of the profiles in the device data file.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(sizeof(float) == 4);

struct StreamProfile {
  char profile_token[256];  // channel key plus "_0" (main) or "_1" (sub)
  char codec_name[32];      // "H264", "H265", "MJPG" or empty
  float reserved_288;       // 0.0
  int32_t fps;              // -1 when not reported, as the other numbers
  int32_t bitrate;
  int32_t gop;
  int32_t reserved_304;  // -1
  int32_t width;
  int32_t height;
  int32_t channel_position;  // the channel's position in the list
  char rtsp_url[128];
};

static_assert(offsetof(StreamProfile, profile_token) == 0);
static_assert(offsetof(StreamProfile, codec_name) == 256);
static_assert(offsetof(StreamProfile, reserved_288) == 288);
static_assert(offsetof(StreamProfile, fps) == 292);
static_assert(offsetof(StreamProfile, bitrate) == 296);
static_assert(offsetof(StreamProfile, gop) == 300);
static_assert(offsetof(StreamProfile, reserved_304) == 304);
static_assert(offsetof(StreamProfile, width) == 308);
static_assert(offsetof(StreamProfile, height) == 312);
static_assert(offsetof(StreamProfile, channel_position) == 316);
static_assert(offsetof(StreamProfile, rtsp_url) == 320);
static_assert(sizeof(StreamProfile) == 448);
