// The recorder's colour answer and write, between the recorder's 0 to 255
// and the host's scales (signed around 0 for contrast, hue and saturation,
// 0 to 15 for sharpness); raw mode passes the recorder's values through.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ipcamx/attribute_records.h"

// Presence bits of the colour members.
constexpr uint32_t kColorBright = 0x01;
constexpr uint32_t kColorContrast = 0x02;
constexpr uint32_t kColorSaturation = 0x04;
constexpr uint32_t kColorHue = 0x08;
constexpr uint32_t kColorSharpness = 0x10;

// Fills attribute and mask from the member named key of "data"."channel_info":
// 1, or 0 when the answer is not JSON or has no such member. The answer's
// "result" is not examined; members absent or not integers leave their bytes.
int32_t GetCameraAttributeResponse(std::string_view text, const std::string& key, bool raw,
                                   ColorAttribute& attribute, uint32_t& mask);

// The colour write of attribute under key.
std::string BuildCameraAttributeBody(const ColorAttribute& attribute, const std::string& key,
                                     bool raw);

// The key-frame request for a camera token (CH2_1: the sub stream of CH2).
std::string BuildKeyFrameBody(std::string_view token);
