// The version a capture file records for the probe and the plug-in.
#pragma once

#include <string>

// The project's version, as the build was configured.
std::string CaptureVersion();
