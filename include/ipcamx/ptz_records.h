// The host's PTZ records. Each spans the bytes this side reads or writes; the
// host's record may be longer.
#pragma once

#include <cstddef>
#include <cstdint>

struct PTZAction {
  uint8_t reserved_0;
  int8_t action;      // action code
  uint8_t parameter;  // preset number or cruise switch
};

static_assert(offsetof(PTZAction, action) == 1);
static_assert(offsetof(PTZAction, parameter) == 2);
static_assert(sizeof(PTZAction) == 3);

struct PTZInfo {
  uint32_t has_ptz;  // 1 when the camera offers PTZ
  uint32_t fixed_04;
  uint32_t fixed_08;
  uint32_t fixed_0c;
  uint32_t camera_index;
  char name[12];
};

static_assert(offsetof(PTZInfo, has_ptz) == 0x00);
static_assert(offsetof(PTZInfo, fixed_04) == 0x04);
static_assert(offsetof(PTZInfo, fixed_08) == 0x08);
static_assert(offsetof(PTZInfo, fixed_0c) == 0x0C);
static_assert(offsetof(PTZInfo, camera_index) == 0x10);
static_assert(offsetof(PTZInfo, name) == 0x14);
static_assert(sizeof(PTZInfo) == 0x20);
