// The host's alarm I/O description and the alarm-input map entry.
#pragma once

#include <cstddef>
#include <cstdint>

struct IOInfo {
  static constexpr size_t kMaxNames = 16;

  uint16_t input_count;
  uint16_t output_count;
  uint32_t state_mask;            // bit 16 + j per output j, bit i per enabled input i
  uint32_t normally_closed_mask;  // bit i per normally-closed input i
  uint8_t reserved_12[96];
  char input_names[kMaxNames][32];
  char output_names[kMaxNames][32];
  uint8_t reserved_1132[4];
  uint32_t input_mask;  // bit i for every input below input_count
  uint8_t reserved_1140[8];
};

static_assert(offsetof(IOInfo, input_count) == 0);
static_assert(offsetof(IOInfo, output_count) == 2);
static_assert(offsetof(IOInfo, state_mask) == 4);
static_assert(offsetof(IOInfo, normally_closed_mask) == 8);
static_assert(offsetof(IOInfo, input_names) == 108);
static_assert(offsetof(IOInfo, output_names) == 620);
static_assert(offsetof(IOInfo, input_mask) == 1136);
static_assert(sizeof(IOInfo) == 1148);

// Also the record layout of the alarm inputs in the device data file.
struct IOChannelEntry {
  int32_t input_index;  // 0-based input number
  char input_name[128];
  uint32_t enabled;
  uint32_t normally_closed;
};

static_assert(offsetof(IOChannelEntry, input_index) == 0);
static_assert(offsetof(IOChannelEntry, input_name) == 4);
static_assert(offsetof(IOChannelEntry, enabled) == 132);
static_assert(offsetof(IOChannelEntry, normally_closed) == 136);
static_assert(sizeof(IOChannelEntry) == 140);
