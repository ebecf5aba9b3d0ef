#pragma once

// One connection attempt's RTSP exchange on GstRTSPConnection: OPTIONS,
// DESCRIBE (answering a Basic or Digest challenge), SETUP of the first video
// and the first audio stream of the description, PLAY. Blocking, on a thread
// of its own; Cancel ends it from any other thread. On success the
// connection and the UDP sockets go to the receive loop.

#include <gst/rtsp/rtsp.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace norrtsp {

struct MediaPlan {
  bool present = false;
  std::string encoding;  // upper case: H264, H265, PCMU, PCMA, MPEG4-GENERIC
  unsigned payloadType = 0;
  unsigned clockRate = 90000;
  unsigned channels = 1;
  std::string fmtp;  // the parameters after the payload type
  uint32_t fpsMilli = 0;
  std::string control;
  int rtpChannel = -1, rtcpChannel = -1;  // interleaved
  int rtpSocket = -1, rtcpSocket = -1;    // UDP, owned by the plan
};

// Names one fmtp parameter's value ("" when absent).
std::string FmtpValue(const std::string& fmtp, const char* name);

class RtspSignalling {
 public:
  enum class Outcome { kPlaying, kRefused, kNotFound, kFailed, kCancelled };

  RtspSignalling(std::string url, std::string user, std::string password, bool tcp,
                 unsigned timeoutMs);
  ~RtspSignalling();
  RtspSignalling(const RtspSignalling&) = delete;
  RtspSignalling& operator=(const RtspSignalling&) = delete;

  Outcome Run();
  void Cancel();

  // After kPlaying.
  GstRTSPConnection* connection() const { return connection_; }
  int controlSocket() const;
  bool tcp() const { return tcp_; }
  const std::string& session() const { return session_; }
  unsigned sessionTimeoutSeconds() const { return sessionTimeout_; }
  bool getParameterKeepAlive() const { return getParameter_; }
  const std::string& aggregateUrl() const { return aggregate_; }
  MediaPlan video, audio;

  // A request on the playing connection (keep-alive, TEARDOWN); the answer
  // is read by whoever reads the socket.
  bool SendOnly(GstRTSPMethod method, unsigned timeoutMs);

 private:
  GstRTSPResult Exchange(GstRTSPMethod method, const std::string& uri, GstRTSPMessage* response,
                         const char* transport = nullptr, bool withRange = false);
  bool Authenticate(GstRTSPMessage* challenge);
  bool ParseDescription(GstRTSPMessage* response);
  Outcome Setup(MediaPlan& plan, int index);
  std::string Resolve(const std::string& control) const;

  const std::string url_;
  std::string user_, password_;
  const bool tcp_;
  const unsigned timeoutMs_;
  std::mutex mutex_;  // connection_ against Cancel
  GstRTSPConnection* connection_ = nullptr;
  std::atomic<bool> cancelled_{false};
  GstRTSPUrl* parsed_ = nullptr;
  std::string requestUri_;
  std::string base_;
  std::string aggregate_;
  std::string session_;
  unsigned sessionTimeout_ = 60;
  bool getParameter_ = false;
  bool authSet_ = false;
  unsigned cseq_ = 0;
};

}  // namespace norrtsp
