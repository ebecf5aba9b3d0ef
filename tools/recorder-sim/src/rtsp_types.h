#pragma once

// The GStreamer RTSP server types of the simulator: a server whose clients and mount points
// map the query form of an address to its path form, and a media factory per stream.

#include <gst/rtsp-server/rtsp-server.h>

#include <memory>

namespace sim {

class MediaSource;

// chCount: the number of channels keyed CH (the query form counts them first).
GstRTSPServer* NewRtspServer(int chCount);
GstRTSPMountPoints* NewMountPoints(int chCount);
GstRTSPMediaFactory* NewStreamFactory(std::shared_ptr<MediaSource> source, int channel, int stream);

}  // namespace sim
