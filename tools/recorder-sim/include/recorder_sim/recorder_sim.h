#pragma once

// A network video recorder on loopback: its HTTP JSON API with login, sessions and the event
// long-poll, a control API under "/sim/" on the same port, and RTSP streams of every channel.
// The control methods below do in-process what the control API does over HTTP.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

enum class AuthScheme { kBasic, kDigest };

// Time source for session lapses; tests inject one to move time without sleeping.
using SessionClock = std::function<std::chrono::steady_clock::time_point()>;

struct RecorderOptions {
  std::string model = "nvr8-dual";  // a bundled model's name, or a path to a model file
  std::string modelsDir;            // where bundled models live; empty: the staged models
  // A capture file to replay instead of a model (a model path naming a capture does the same).
  std::string replay;
  std::string user = "admin";
  std::string password = "admin";
  AuthScheme auth = AuthScheme::kDigest;
  uint16_t httpPort = 0;                            // 0: ephemeral
  uint16_t rtspPort = 0;                            // 0: ephemeral
  std::chrono::milliseconds eventHold{10000};       // how long an event poll is held
  std::chrono::milliseconds sessionTimeout{60000};  // lapse without heartbeat
  int sessionLimit = 16;                            // live sessions at once
  bool verbose = false;                             // one line per request on stderr
  bool rtspUdpOnly = false;                         // RTSP refuses TCP-interleaved transport
  SessionClock clock;                               // empty: the steady clock
};

// A change of a channel's live state; unset members stay as they are.
struct ChannelChange {
  std::optional<bool> motion;
  std::optional<bool> videoloss;
  std::optional<std::map<std::string, std::string>> recordFlag;  // cause letter -> text
  std::optional<std::string> connectStatus;
};

// Fault injection for one path (exact, or a prefix ending in '*').
struct Fault {
  std::string path;
  std::optional<int> status;        // answer with this status...
  std::optional<std::string> body;  // ...and/or this body instead of the normal answer
  std::chrono::milliseconds delay{0};
  bool stall = false;  // read the request, never answer until cleared or stopped
  bool reset = false;  // close the connection with a reset instead of answering
  // Send the answer's head (declaring the whole length) and this many bytes of its body,
  // then close the connection; with stall, hold it open after those bytes until cleared.
  std::optional<size_t> cutBody;
  int times = -1;  // requests it applies to; -1: until cleared
};

struct LoggedRequest {
  std::string requestLine;  // e.g. "POST /API/Web/Login HTTP/1.0"
  std::string method, path, version;
  std::vector<std::pair<std::string, std::string>> headers;  // arrival order
  std::string body;
  int status = 0;  // 0 when no answer was sent (stall, reset)
};

struct PtzCommand {
  std::string channel, cmd, state;
  int speed = 0;
  int preset = 0;
  std::string body;
};

// Every video frame carries a solid red block over the rectangle from 3/4 to 7/8 of the
// frame's width and height (rounded down to even), for checks on decoded pictures.
struct MarkBlock {
  static constexpr uint8_t kY = 81, kU = 90, kV = 240;  // red, BT.601 limited range
  static int Left(int width) { return (width * 3 / 4) & ~1; }
  static int Right(int width) { return (width * 7 / 8) & ~1; }  // exclusive
  static int Top(int height) { return (height * 3 / 4) & ~1; }
  static int Bottom(int height) { return (height * 7 / 8) & ~1; }
};

struct RtpExtension {
  uint16_t profile = 0xABAC;
  std::vector<uint8_t> data;  // padded with zero bytes to a multiple of four
};

class Recorder {
 public:
  explicit Recorder(RecorderOptions options);  // loads the model; throws on a bad one
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Binds both ports on 127.0.0.1; throws std::runtime_error on failure. A restart after
  // Stop takes the ports of the first start again, like a recorder coming back.
  void Start();
  void Stop();  // idempotent; ends every connection and stream
  bool running() const;

  uint16_t httpPort() const;
  uint16_t rtspPort() const;
  std::string modelName() const;
  std::vector<std::string> channelKeys() const;  // "CH1", ..., "IP_CH1", ...

  // Live state; each change is an event for "/API/Event/Check". False for an unknown target.
  bool SetChannelState(const std::string& channel, const ChannelChange& change);
  bool SetInputState(int input, bool active);    // 1-based
  bool SetOutputState(int output, bool active);  // 1-based
  void SetPlaybackState(bool active);

  // Sessions; an empty token means every live session. Return how many were affected.
  int ExpireSessions(const std::string& token = {});
  int DropSessions(const std::string& token = {});
  int liveSessions() const;
  void SetSessionTimeout(std::chrono::milliseconds timeout);
  void SetSessionLimit(int limit);
  void SetEventHold(std::chrono::milliseconds hold);
  void SetFirstLogin(bool firstLogin);

  void AddFault(Fault fault);
  void ClearFaults();
  // Whether a fault still applies to path: one with a count is gone once used up, so tests
  // wait on this to know the faulty request has arrived.
  bool FaultPending(const std::string& path) const;

  std::vector<LoggedRequest> requestLog() const;
  void ClearRequestLog();
  std::vector<PtzCommand> ptzLog() const;
  int forcedKeyFrames(const std::string& channel, int stream) const;
  // Audio bytes the channel received over its RTSP back channel.
  uint64_t talkBytes(const std::string& channel) const;

  void SetRtpExtension(std::optional<RtpExtension> extension);
  // Breaks live streams: closes the RTSP connections playing a stream of the channel ("CH1",
  // "IP_CH2"), or all of them for an empty name. Returns how many were closed, -1 for an
  // unknown channel.
  int DropRtspClients(const std::string& channel = {});
  // Stalls live streams: the RTSP sessions and their connections stay open, but the channel
  // ("CH1"), or every channel for an empty name, sends no more media (video or audio) until
  // the duration has passed (none: until EndRtspStall). A stall replaces the channel's last
  // one; Stop ends every stall. A client that reconnects during the stall is answered and gets
  // no media; a stream nobody played before the stall is described when it ends. False for an
  // unknown channel.
  bool StallRtsp(const std::string& channel = {},
                 std::optional<std::chrono::milliseconds> duration = std::nullopt);
  bool EndRtspStall(const std::string& channel = {});

  // For tests that must know a poll is being held, and whether media is being encoded.
  bool WaitHeldEventPolls(int count, std::chrono::milliseconds timeout);
  int liveStreams() const;  // stream pipelines that exist now

  std::string StateJson() const;  // what GET /sim/state answers

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// N independent recorders. With explicit ports, recorder i listens on httpPort + i and
// rtspPort + i; with 0, every port is ephemeral.
class RecorderGroup {
 public:
  RecorderGroup(const RecorderOptions& options, int count);
  ~RecorderGroup();
  RecorderGroup(const RecorderGroup&) = delete;
  RecorderGroup& operator=(const RecorderGroup&) = delete;

  void Start();  // all or none: on a failure the started ones are stopped again
  void Stop();
  size_t size() const { return recorders_.size(); }
  Recorder& operator[](size_t i) { return *recorders_[i]; }

 private:
  std::vector<std::unique_ptr<Recorder>> recorders_;
};

// Names of the models bundled in modelsDir (empty: the staged models).
std::vector<std::string> BundledModels(const std::string& modelsDir = {});

}  // namespace sim
