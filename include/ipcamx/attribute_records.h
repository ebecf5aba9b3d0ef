// Camera colour attributes as the host exchanges them.
#pragma once

#include <cstddef>
#include <cstdint>

// Host scale: contrast, hue and saturation are signed bytes around 0,
// sharpness 0 to 15; in raw mode every byte holds the recorder's 0 to 255.
struct ColorAttribute {
  uint8_t reserved_0;
  uint8_t brightness;
  uint8_t contrast;
  uint8_t hue;
  uint8_t saturation;
  uint8_t sharpness;
  uint8_t reserved_6[2];
};

static_assert(offsetof(ColorAttribute, brightness) == 1);
static_assert(offsetof(ColorAttribute, contrast) == 2);
static_assert(offsetof(ColorAttribute, hue) == 3);
static_assert(offsetof(ColorAttribute, saturation) == 4);
static_assert(offsetof(ColorAttribute, sharpness) == 5);
static_assert(sizeof(ColorAttribute) == 8);

// One attribute with its range, in the host's per-option request form.
struct CameraAttributeRecord {
  static constexpr uint32_t kSharpness = 0;
  static constexpr uint32_t kContrast = 1;
  static constexpr uint32_t kBrightness = 2;
  static constexpr uint32_t kHue = 3;
  static constexpr uint32_t kSaturation = 4;

  uint8_t reserved_0[16];
  uint32_t camera_index;  // the host's, not used
  uint32_t option_no;
  uint32_t keep;  // non-zero: a set request leaves the value alone
  uint32_t minimum;
  uint32_t maximum;
  uint32_t value;
  uint32_t default_value;
  uint8_t reserved_44[120];
  uint32_t enable;  // 1 when the device supports the attribute
  uint8_t reserved_168[60];
};

static_assert(offsetof(CameraAttributeRecord, camera_index) == 0x10);
static_assert(offsetof(CameraAttributeRecord, option_no) == 0x14);
static_assert(offsetof(CameraAttributeRecord, keep) == 0x18);
static_assert(offsetof(CameraAttributeRecord, minimum) == 0x1C);
static_assert(offsetof(CameraAttributeRecord, maximum) == 0x20);
static_assert(offsetof(CameraAttributeRecord, value) == 0x24);
static_assert(offsetof(CameraAttributeRecord, default_value) == 0x28);
static_assert(offsetof(CameraAttributeRecord, enable) == 0xA4);
static_assert(sizeof(CameraAttributeRecord) == 228);
