// The status record that carries events and stream states to the host, and
// the data records it points to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ipcamx/io_info.h"

struct IPCamXTime {
  uint16_t wYear;
  uint16_t wMonth;
  uint16_t wDayOfWeek;
  uint16_t wDay;
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};

static_assert(offsetof(IPCamXTime, wYear) == 0);
static_assert(offsetof(IPCamXTime, wMonth) == 2);
static_assert(offsetof(IPCamXTime, wDayOfWeek) == 4);
static_assert(offsetof(IPCamXTime, wDay) == 6);
static_assert(offsetof(IPCamXTime, wHour) == 8);
static_assert(offsetof(IPCamXTime, wMinute) == 10);
static_assert(offsetof(IPCamXTime, wSecond) == 12);
static_assert(offsetof(IPCamXTime, wMilliseconds) == 14);
static_assert(sizeof(IPCamXTime) == 16);

// The record and its data are valid only during the host's call.
struct cbInfo {
  static constexpr uint32_t kTypeMotion = 0x8051;
  static constexpr uint32_t kTypeVideoLost = 0x8008;
  static constexpr uint32_t kTypeVideoPresent = 0x8009;
  static constexpr uint32_t kTypeRecordingMap = 0x80F1;
  static constexpr uint32_t kTypeRecordingState = 0xC016;
  static constexpr uint32_t kTypeIOTrigger = 0x8040;
  static constexpr uint32_t kTypeIOInfoChanged = 0x8042;
  static constexpr uint32_t kTypePlayback = 0xB00E;
  static constexpr uint32_t kTypeExtendPayload = 0xB008;
  static constexpr uint32_t kTypeReceiveError = 0xC000;

  uint32_t dwReserved0;
  int32_t iCamNum;  // 0-based channel the record is about
  uint32_t ulType;
  void* pData;         // the event's data record
  uint32_t ulDataLen;  // the length value that goes with ulType
  IPCamXTime stTime;
  uint8_t byReserved[16];
};

static_assert(offsetof(cbInfo, dwReserved0) == 0);
static_assert(offsetof(cbInfo, iCamNum) == 4);
static_assert(offsetof(cbInfo, ulType) == 8);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(cbInfo, pData) == 12);
static_assert(offsetof(cbInfo, ulDataLen) == 16);
static_assert(offsetof(cbInfo, stTime) == 20);
static_assert(offsetof(cbInfo, byReserved) == 36);
static_assert(sizeof(cbInfo) == 52);
#endif

// Opening words of the data records that carry their own tag.
struct EventDataHeader {
  static constexpr char kTag[4] = {'N', 'o', 'R', 'v'};

  char tag[4];  // kTag, not NUL-terminated
  uint32_t length;
  uint32_t type;
  uint32_t reserved;
};

static_assert(offsetof(EventDataHeader, tag) == 0);
static_assert(offsetof(EventDataHeader, length) == 4);
static_assert(offsetof(EventDataHeader, type) == 8);
static_assert(offsetof(EventDataHeader, reserved) == 12);
static_assert(sizeof(EventDataHeader) == 16);

struct MotionEventData {
  uint8_t reserved_0[28];
  uint32_t channel;
  uint32_t moving;  // 1 moving, 0 idle
};

static_assert(offsetof(MotionEventData, channel) == 28);
static_assert(offsetof(MotionEventData, moving) == 32);
static_assert(sizeof(MotionEventData) == 36);

// Video lost and video present.
struct VideoLossEventData {
  uint8_t reserved_0[16];
  uint16_t channel;
  uint16_t lost;  // 1 lost, 0 present
  uint8_t reserved_20[12];
};

static_assert(offsetof(VideoLossEventData, channel) == 16);
static_assert(offsetof(VideoLossEventData, lost) == 18);
static_assert(sizeof(VideoLossEventData) == 32);

struct RecordingMapEventData {
  uint8_t reserved_0[28];
  uint32_t recording_low;  // bit i: channel i records
  uint8_t reserved_32[4];
  uint32_t recording_high;  // bit i: channel 32 + i records
  uint8_t reserved_40[4];
};

static_assert(offsetof(RecordingMapEventData, recording_low) == 28);
static_assert(offsetof(RecordingMapEventData, recording_high) == 36);
static_assert(sizeof(RecordingMapEventData) == 44);

struct RecordingStateEventData {
  IPCamXTime time;  // the status record's time again
  uint32_t fixed_16;
  uint32_t fixed_20;
  uint32_t channel;
  uint32_t status;  // 5 recording, 1 not
  uint8_t reserved_32[20];
};

static_assert(offsetof(RecordingStateEventData, time) == 0);
static_assert(offsetof(RecordingStateEventData, fixed_16) == 16);
static_assert(offsetof(RecordingStateEventData, fixed_20) == 20);
static_assert(offsetof(RecordingStateEventData, channel) == 24);
static_assert(offsetof(RecordingStateEventData, status) == 28);
static_assert(sizeof(RecordingStateEventData) == 52);

// When an I/O change happened; shared by the trigger and the description
// records.
struct IOTriggerTime {
  int32_t seconds;  // since 1970-01-01, from a local time
  uint16_t milliseconds;
  int16_t tz_minutes_west;  // of UTC
  int16_t dst_flag;
  uint16_t reserved;
};

static_assert(offsetof(IOTriggerTime, seconds) == 0);
static_assert(offsetof(IOTriggerTime, milliseconds) == 4);
static_assert(offsetof(IOTriggerTime, tz_minutes_west) == 6);
static_assert(offsetof(IOTriggerTime, dst_flag) == 8);
static_assert(offsetof(IOTriggerTime, reserved) == 10);
static_assert(sizeof(IOTriggerTime) == 12);

struct IOTriggerEventData {
  EventDataHeader header;
  IOTriggerTime time;
  uint32_t trigger;  // output mask in the high 16 bits, input mask in the low 16
  uint32_t reserved_32;
};

static_assert(offsetof(IOTriggerEventData, header) == 0);
static_assert(offsetof(IOTriggerEventData, time) == 16);
static_assert(offsetof(IOTriggerEventData, trigger) == 28);
static_assert(offsetof(IOTriggerEventData, reserved_32) == 32);
static_assert(sizeof(IOTriggerEventData) == 36);

struct IOInfoChangedEventData {
  EventDataHeader header;
  IOTriggerTime time;  // of the trigger that caused it
  IOInfo info;
};

static_assert(offsetof(IOInfoChangedEventData, header) == 0);
static_assert(offsetof(IOInfoChangedEventData, time) == 16);
static_assert(offsetof(IOInfoChangedEventData, info) == 28);
static_assert(sizeof(IOInfoChangedEventData) == 1176);

struct PlaybackEventData {
  uint8_t reserved_0[28];
  uint32_t state;  // 1 playback runs, 2 not
  uint8_t reserved_32[64];
};

static_assert(offsetof(PlaybackEventData, state) == 28);
static_assert(sizeof(PlaybackEventData) == 96);

// Header of an RTP extension payload; the data bytes follow it.
struct ExtendPayloadHeader {
  EventDataHeader header;  // length is the total length
  uint8_t reserved_16[4];
  uint32_t fixed_20;
  uint32_t total_length;
  uint8_t reserved_28[20];
  uint32_t year;
  uint32_t month;  // 1-12
  uint32_t reserved_56;
  uint32_t day;
  uint32_t hour;
  uint32_t minute;
  uint32_t second;
  uint32_t millisecond;
  uint8_t reserved_80[8];
  uint32_t data_length;
  uint8_t reserved_92[96];
};

static_assert(offsetof(ExtendPayloadHeader, header) == 0);
static_assert(offsetof(ExtendPayloadHeader, fixed_20) == 20);
static_assert(offsetof(ExtendPayloadHeader, total_length) == 24);
static_assert(offsetof(ExtendPayloadHeader, year) == 48);
static_assert(offsetof(ExtendPayloadHeader, month) == 52);
static_assert(offsetof(ExtendPayloadHeader, reserved_56) == 56);
static_assert(offsetof(ExtendPayloadHeader, day) == 60);
static_assert(offsetof(ExtendPayloadHeader, hour) == 64);
static_assert(offsetof(ExtendPayloadHeader, minute) == 68);
static_assert(offsetof(ExtendPayloadHeader, second) == 72);
static_assert(offsetof(ExtendPayloadHeader, millisecond) == 76);
static_assert(offsetof(ExtendPayloadHeader, data_length) == 88);
static_assert(sizeof(ExtendPayloadHeader) == 188);
