// ipcamx-probe --version [--plugin FILE]: the probe's version and that of
// the plug-in it loads.
#pragma once

#include <string>
#include <vector>

// True when args ask for the version.
bool IsVersionRequest(const std::vector<std::string>& args);
// Prints the two version lines; 0 when the plug-in loaded and named its
// version, kExitNoPlugin otherwise.
int RunVersion(const std::vector<std::string>& args);
