#pragma once

// A capture file: the HTTP exchanges the probe's recording relay saw between the plug-in and a
// recorder, as "ipcamx-probe capture" writes them. Loading checks the whole file before anything
// listens, so a bad one stops the simulator with a message naming the file and the fault.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

inline constexpr int kCaptureFormat = 1;                      // the newest format read
inline constexpr size_t kCaptureMaxBytes = size_t{64} << 20;  // larger files are refused
using CaptureHeaders = std::vector<std::pair<std::string, std::string>>;

struct CaptureExchange {
  std::string method;  // "POST"
  std::string target;  // as in the request line: path and query
  std::string path;    // target without its query
  CaptureHeaders requestHeaders;
  std::string requestBody;
  int status = 0;  // 0: no answer was seen (see failed)
  CaptureHeaders answerHeaders;
  std::string answerBody;
  std::string failed;  // why the exchange failed or was abandoned; empty when neither
  double durationMs = 0;
};

struct Capture {
  std::string name;  // the file, for messages
  int format = 0;
  std::string probeVersion, pluginVersion, capturedAt;
  bool anonymized = false;
  bool complete = true;
  int httpPort = 0;  // the recorder's HTTP port as captured
  std::vector<CaptureExchange> exchanges;
};

// Throws std::runtime_error "capture NAME: ..." for anything it cannot replay.
Capture ParseCapture(std::string_view text, const std::string& name);
Capture LoadCapture(const std::string& path);

// Whether the file at path is a capture rather than a model (it names a capture format).
bool IsCaptureFile(const std::string& path);

// The value of the first header called name (any letter case), or empty.
std::string HeaderValue(const CaptureHeaders& headers, std::string_view name);

}  // namespace sim
