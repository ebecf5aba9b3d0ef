// ipcamx-probe video: connects like "connect" does, starts the stream
// through the video interface and prints once a second what the plug-in
// delivers; optionally writes one decoded picture as a PNG file.
#pragma once

#include <string>

#include "probe_options.h"

int RunVideo(const ProbeOptions& options);

// The token of the same channel's sub stream: CH3_0 gives CH3_1.
std::string SubStreamToken(const std::string& token);
