// ipcamx-probe capture: a check through the recording relay, written as a
// capture file that recorder-sim --replay serves.
#pragma once

#include <string>
#include <vector>

// Exit code when the capture saw a failed exchange or no accepted login.
inline constexpr int kExitCaptureIncomplete = 6;

// args[0] is "capture".
int RunCapture(const std::vector<std::string>& args);
