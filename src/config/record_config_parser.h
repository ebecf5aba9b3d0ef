// Recording of one camera on the recorder and the recorder's name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Reads the member named key of a "/API/RecordConfig/Get" answer: true when
// it was found. Outputs the answer does not carry stay as they were;
// streamMode is 0 for "Mainstream" and 1 for anything else.
bool GetRecordConfigResponse(std::string_view text, const std::string& key, uint32_t* recordSwitch,
                             uint32_t* streamMode, uint8_t* prerecord);

// The record write under key: recording off for monitor mode 2, on otherwise.
std::string BuildRecordConfigBody(const std::string& key, uint32_t monitor, uint32_t streamMode,
                                  uint8_t prerecord);

// The rename request; name is UTF-8.
std::string BuildDeviceNameBody(std::string_view name);
