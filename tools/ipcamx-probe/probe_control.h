// ipcamx-probe ptz and talk: connect like "connect" does, then drive the
// connection's PTZ or talk-back and show what the recorder received.
#pragma once

#include <cstdint>
#include <optional>

#include "probe_options.h"

int RunPtz(const ProbeOptions& options);
int RunTalk(const ProbeOptions& options);

// The host's action code of a probe action name; nothing for an unknown name.
std::optional<int8_t> PtzActionCode(const std::string& name);
