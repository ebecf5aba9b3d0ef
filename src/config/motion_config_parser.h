// The recorder's motion-detection setting of one camera: switch,
// sensitivity and a region of 1600 cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t kMotionConfigCells = 1600;

// Reads camera cam's member ("CH1" for 0) of a "/API/AlarmConfig/Motion/Get"
// answer. Outputs the answer does not supply stay as they were; region has
// kMotionConfigCells cells.
void GetMotionConfigResponse(std::string_view text, int32_t cam, int32_t* on, int32_t* sensitivity,
                             uint8_t* region);

// The motion write under key: the region as one array of 1600 numbers.
std::string BuildMotionSettingBody(const uint8_t* region, bool on, int32_t sensitivity,
                                   const std::string& key);
std::string BuildMotionQueryBody(const std::string& key);
