#pragma once

// The pipeline behind one RTSP stream: a live test pattern with a moving ball and a burnt-in
// label, encoded as the stream is configured, and RTP header-extension bytes on the last
// packet of each frame while an extension is set.

#include <gst/gst.h>

#include <memory>
#include <string>

#include "recorder_core.h"
#include "rtsp_stall.h"

namespace sim {

struct StreamPlan {
  std::string codec;  // "H.264", "H.265" or "MJPEG"
  int width = 640;
  int height = 360;
  int fps = 25;
  int gop = 50;
  int bitrateKbps = 1024;
  std::string label;   // e.g. "CH01 MAIN 1280x720"
  bool audio = false;  // a G.711 mu-law tone beside the video
};

// The launch description (without probes), for logs and tests.
std::string PipelineDescription(const StreamPlan& plan);

// A bin holding the pipeline with its payloader named "pay0" and encoder named "enc", or
// null when it cannot be built. Its payloaders get no media while stalls holds the channel
// (0-based) stalled.
GstElement* BuildStreamBin(const StreamPlan& plan, std::shared_ptr<RtpExtensionSlot> extension,
                           std::shared_ptr<const RtspStalls> stalls, int channel);

}  // namespace sim
