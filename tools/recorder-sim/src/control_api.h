#pragma once

// JSON views of the simulator's state for the control API and Recorder::StateJson.

#include <json/value.h>

#include "recorder_core.h"

namespace sim {

Json::Value StateView(RecorderCore& core);
Json::Value LogView(const std::vector<LoggedRequest>& entries);
Json::Value PtzView(RecorderCore& core);

}  // namespace sim
