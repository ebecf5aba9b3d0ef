#pragma once

// The RTSP side of one recorder. Its connections are accepted by the recorder (on its RTSP
// port, and on its HTTP port when the first request line is RTSP) and handed to a GStreamer
// RTSP server on the shared main loop. GStreamer starts with the first connection; each
// stream's media is built when a client first asks for it and ends when the last one leaves.

#include <gst/rtsp-server/rtsp-server.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "recorder_core.h"

namespace sim {

class GstRuntime;
class MediaSource;

class RtspService {
 public:
  explicit RtspService(RecorderCore& core);
  ~RtspService();
  RtspService(const RtspService&) = delete;
  RtspService& operator=(const RtspService&) = delete;

  // Takes fd; alreadyRead is what was read from it before (the start of the first request).
  void Adopt(int fd, const std::string& peerIp, int peerPort, std::string alreadyRead);
  void ForceKeyFrame(int channel, int stream);
  int LiveStreams();
  // Closes the RTSP connections that play a stream of the channel (0-based), or every
  // connection for -1; returns how many were closed.
  int DropClients(int channel);
  // RTSP sessions that have set up a stream of each channel, in model order.
  std::vector<int> SessionsPerChannel();
  // Stalls the channel's streams (0-based, -1 for all) for the duration or until EndStall: no
  // more media, sessions and connections kept. The media of a stalled channel is kept while no
  // client plays it, so a client that reconnects meanwhile finds it and waits for media; a
  // stream first asked for during the stall is described when the stall ends.
  void Stall(int channel, std::optional<std::chrono::milliseconds> duration);
  void EndStall(int channel);
  void Stop();  // closes every RTSP client and media of this recorder

 private:
  void CreateServer();  // on the loop thread
  void Teardown();      // on the loop thread
  // Loop thread: keeps the prepared media of stalled channels; lets go of the others.
  void HoldStalledMedia();
  void ReleaseUnstalledMedia();
  static gboolean OnStallExpired(gpointer self);

  RecorderCore& core_;
  const std::shared_ptr<MediaSource> source_;
  std::mutex mutex_;
  bool stopped_ = false;
  std::shared_ptr<GstRuntime> runtime_;

  // Loop thread only.
  GstRTSPServer* server_ = nullptr;
  GSource* sessionWatch_ = nullptr;
  std::vector<std::string> mounts_;
  std::vector<std::pair<int, GstRTSPMedia*>> heldMedia_;  // channel, a prepare of our own
  std::vector<GSource*> stallTimers_;
};

// A stall of the channel (0-based, -1: all) in the recorder's state, and in its RTSP service
// while it runs.
void StallRtspChannel(RecorderCore& core, int channel,
                      std::optional<std::chrono::milliseconds> duration);
void EndRtspChannelStall(RecorderCore& core, int channel);

}  // namespace sim
