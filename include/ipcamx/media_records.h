// Records the RTSP client library hands to the media callback object and,
// through it, to the host. They belong to the library and the host and are
// valid only during the call that carries them.
//
// For host authors: the offsets named in the static_asserts below are the
// ones a host may rely on when pointers are 4 bytes; on a 64-bit build the
// fields behind a pointer move with it. Texts are never NUL-terminated here:
// every buffer comes with its length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ipcamx/status_record.h"

namespace ipcamx {

// Video codecs of a frame record.
constexpr uint32_t kCodecH264 = 1;
constexpr uint32_t kCodecH265 = 2;

// Pixel formats of a picture record.
// 32 bits a pixel, bytes B, G, R, X in memory order (little-endian 0xXXRRGGBB),
// rows top to bottom.
constexpr uint32_t kPixelFormatBGRX = 1;

// Audio codecs of an audio record.
constexpr uint32_t kAudioPcmS16LE = 1;
constexpr uint32_t kAudioMuLaw = 2;
constexpr uint32_t kAudioALaw = 3;
constexpr uint32_t kAudioAac = 4;

// Extension-data kinds and the data type of the analytics variant.
constexpr int32_t kExtendKindOld = 0;
constexpr int32_t kExtendKindCurrent = 1;
constexpr uint32_t kExtendTypeVaRtp = 27;

}  // namespace ipcamx

// One access unit of the stream (Annex B byte stream, start codes included:
// parameter sets travel in front of each key frame).
struct VideoFrameRecord {
  int32_t stream_index;  // written by the plug-in: 0 main, 1 sub stream
  int32_t camera_index;  // written by the plug-in
  uint32_t codec;        // ipcamx::kCodec*
  uint32_t width;        // 0 while unknown
  uint32_t height;
  uint32_t fps_milli;  // frames per second x 1000 as the stream announces it; 0 unknown
  uint32_t sequence;   // counts frames from 0 for each start
  uint32_t rtp_timestamp;
  uint32_t pts_ms_low;  // stream time in milliseconds since the first frame
  uint32_t pts_ms_high;
  uint8_t reserved_40[16];
  uint32_t key_frame;  // non-zero for a key frame
  IPCamXTime time;     // local wall-clock time of arrival
  uint32_t tick;       // millisecond tick count of arrival
  uint8_t reserved_80[12];
  uint32_t mac_present;  // written by the plug-in: 1
  const void* mac;       // written by the plug-in: its 20-byte MAC record
  const uint8_t* data;
  uint32_t length;
  uint8_t reserved_tail[12];
};

static_assert(offsetof(VideoFrameRecord, stream_index) == 0);
static_assert(offsetof(VideoFrameRecord, camera_index) == 4);
static_assert(offsetof(VideoFrameRecord, codec) == 8);
static_assert(offsetof(VideoFrameRecord, key_frame) == 56);
static_assert(offsetof(VideoFrameRecord, time) == 60);
static_assert(offsetof(VideoFrameRecord, tick) == 76);
static_assert(offsetof(VideoFrameRecord, mac_present) == 92);
static_assert(offsetof(VideoFrameRecord, mac) == 96);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(VideoFrameRecord, data) == 100);
static_assert(offsetof(VideoFrameRecord, length) == 104);
static_assert(sizeof(VideoFrameRecord) == 120);
#endif

// The 20-byte record a frame's mac pointer names.
struct MacRecord {
  uint8_t reserved_0[4];
  uint8_t mac[6];  // in the order the text gives them
  uint8_t reserved_10[10];
};

static_assert(offsetof(MacRecord, mac) == 4);
static_assert(sizeof(MacRecord) == 20);

// A decoded picture, delivered after PictureOn.
struct PictureRecord {
  int32_t stream_index;   // written by the plug-in
  int32_t camera_index;   // written by the plug-in
  uint32_t pixel_format;  // ipcamx::kPixelFormat*
  uint32_t width;
  uint32_t height;
  uint32_t stride;  // bytes a row
  uint32_t length;  // bytes of data: stride x height
  uint8_t reserved_28[28];
  IPCamXTime time;  // of the frame the picture was decoded from
  uint32_t tick;
  uint8_t reserved_76[4];
  const uint8_t* data;
  uint8_t reserved_tail[8];
};

static_assert(offsetof(PictureRecord, stream_index) == 0);
static_assert(offsetof(PictureRecord, camera_index) == 4);
static_assert(offsetof(PictureRecord, time) == 56);
static_assert(offsetof(PictureRecord, tick) == 72);
static_assert(offsetof(PictureRecord, data) == 80);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(PictureRecord) == 92);
#endif

// One block of the stream's audio.
struct AudioRecord {
  int32_t camera_index_0;  // written by the plug-in: the camera index
  int32_t camera_index_4;  // written by the plug-in: the camera index again
  uint32_t codec;          // ipcamx::kAudio*
  uint32_t sample_rate;
  uint32_t channels;
  uint32_t bits_per_sample;  // of the decoded samples
  uint32_t length;
  uint32_t tick;
  const uint8_t* data;
  uint8_t reserved_tail[8];
};

static_assert(offsetof(AudioRecord, camera_index_0) == 0);
static_assert(offsetof(AudioRecord, camera_index_4) == 4);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(AudioRecord, data) == 32);
static_assert(sizeof(AudioRecord) == 44);
#endif

// RTP header-extension bytes of one packet (kind ipcamx::kExtendKindCurrent).
struct ExtendDataRecord {
  uint32_t data_type;  // ipcamx::kExtendTypeVaRtp for the analytics variant
  const uint8_t* data;
  uint32_t length;
  uint32_t profile;  // the 16-bit "defined by profile" word of the extension
  uint32_t rtp_timestamp;
  uint8_t reserved_20[252];
  int32_t seconds;  // since 1970-01-01 UTC; 0 or less: none
  int32_t microseconds;
  uint8_t reserved_tail[16];
};

static_assert(offsetof(ExtendDataRecord, data_type) == 0);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(ExtendDataRecord, data) == 4);
static_assert(offsetof(ExtendDataRecord, length) == 8);
static_assert(offsetof(ExtendDataRecord, seconds) == 272);
static_assert(offsetof(ExtendDataRecord, microseconds) == 276);
static_assert(sizeof(ExtendDataRecord) == 296);
#endif
