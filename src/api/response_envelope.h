// The answer envelope every API response shares, and the recorder's
// date-time text.
#pragma once

#include <json/json.h>

#include <string_view>

#include "platform/clock.h"

// "result" equal to "success", letter case ignored.
bool CheckResult(const Json::Value& root);

// "MM/DD/YYYY hh:mm:ss" or "MM-DD-YYYY hh:mm:ss".
bool ParseDeviceTime(std::string_view text, platform::SystemTime& record);
