// The host's motion detection record: up to eight rectangles on a 16 x 16
// grid.
#pragma once

#include <cstddef>
#include <cstdint>

struct MotionZone {
  uint16_t first_column;  // 0 to 15
  uint16_t column_end;    // exclusive, at most 16
  uint16_t first_row;     // 0 to 15
  uint16_t row_end;       // exclusive, at most 16
  uint16_t sensitivity;
  uint16_t reserved;
};

static_assert(offsetof(MotionZone, first_column) == 0);
static_assert(offsetof(MotionZone, column_end) == 2);
static_assert(offsetof(MotionZone, first_row) == 4);
static_assert(offsetof(MotionZone, row_end) == 6);
static_assert(offsetof(MotionZone, sensitivity) == 8);
static_assert(offsetof(MotionZone, reserved) == 10);
static_assert(sizeof(MotionZone) == 12);

struct MotionInfo {
  static constexpr size_t kZones = 8;
  static constexpr uint32_t kDetectionOn = 0x8000;

  uint32_t flags;  // kDetectionOn, and bit z when zone z is valid
  MotionZone zone[kZones];
};

static_assert(offsetof(MotionInfo, flags) == 0);
static_assert(offsetof(MotionInfo, zone) == 4);
static_assert(sizeof(MotionInfo) == 100);
