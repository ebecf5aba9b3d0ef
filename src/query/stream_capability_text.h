// The text a host reads like a settings file to learn what one camera's
// streams can do, built from the recorder's main and sub stream ranges.
#pragma once

#include <json/json.h>

#include <optional>
#include <string>

// "16_9", "5_4", "4_3", "3_2" or "20_19" for a resolution text such as
// "1920x1080" (spaces already removed).
std::string AspectName(const std::string& resolution);

// mainRoot and subRoot are the parsed Range answers (subRoot null when the
// sub stream's did not parse); channelKey names the camera ("CH1"). Nothing
// when a list element has another type than a range description gives it.
std::optional<std::string> BuildStreamCapabilityText(const Json::Value& mainRoot,
                                                     const Json::Value* subRoot,
                                                     const std::string& channelKey);
