#pragma once

// Helpers for driving the recorder simulator the way real clients do: HTTP through libcurl,
// the login's token and cookie, child processes (ffprobe, gst-launch-1.0, recorder-sim).

#include <json/json.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "recorder_sim/recorder_sim.h"

namespace simtest {

inline constexpr char kUser[] = "admin";
inline constexpr char kPassword[] = "secret1";

sim::RecorderOptions Options(const std::string& model = "nvr8-dual",
                             sim::AuthScheme auth = sim::AuthScheme::kDigest);

enum class Auth { kNone, kBasic, kDigest, kAny };

struct HttpCall {
  std::string method = "POST";
  std::string path;
  std::string body;
  Auth auth = Auth::kNone;
  std::string user = kUser;
  std::string password = kPassword;
  std::vector<std::string> headers;  // "Name: value"
  bool http10 = false;
  long timeoutMs = 5000;
};

struct HttpReply {
  int curlCode = 0;  // CURLcode
  long status = 0;
  std::string headers;  // raw, CR LF separated
  std::string body;
  Json::Value json;  // null unless the body is JSON
  double seconds = 0;
};

HttpReply Send(uint16_t port, const HttpCall& call);

struct Session {
  long status = 0;
  std::string token;
  std::string cookie;  // "session=..."
  std::string body;
};

// Reads token and cookie from the login's raw headers as the plug-in does.
Session Login(uint16_t port, Auth auth = Auth::kAny, const std::string& password = kPassword);
HttpReply Api(uint16_t port, const Session& s, const std::string& path,
              const std::string& body = {}, long timeoutMs = 5000);
HttpReply Control(uint16_t port, const std::string& method, const std::string& path,
                  const std::string& body = {});

Json::Value ParseJsonText(const std::string& text);

struct RunResult {
  int exitCode = -1;  // -1 when killed or not started
  bool timedOut = false;
  std::string out, err;
};

// Runs argv[0] (searched in PATH) and waits at most timeout.
RunResult Run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

// A child process with its standard output read line by line.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool ReadLine(std::string& line, std::chrono::milliseconds timeout);
  // Sends sig and waits for the exit; the exit code, or -1 on a time-out or a signal death.
  int Signal(int sig, std::chrono::milliseconds timeout);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// ffprobe reading the first frames of an RTSP stream: "codec,width,height,frames" lines.
RunResult Probe(const std::string& url,
                std::chrono::milliseconds timeout = std::chrono::seconds(15));

// CPU time this process has used so far.
std::chrono::microseconds ProcessCpuTime();

// A minimal RTSP client over TCP (Basic authentication): plays url and returns the header
// extension of the first RTP packet that carries one, within timeout.
struct RtpExtensionSeen {
  uint16_t profile = 0;
  std::vector<uint8_t> data;
};
std::optional<RtpExtensionSeen> FirstRtpExtension(uint16_t port, const std::string& path,
                                                  std::chrono::milliseconds timeout);

}  // namespace simtest
