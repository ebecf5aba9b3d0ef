#pragma once

// The GStreamer RTSP server types of the simulator: a server whose clients and mount points
// map the query form of an address to its path form, and a media factory per stream.

#include <gst/rtsp-server/rtsp-server.h>
// The ONVIF headers of this release declare some functions without C linkage.
extern "C" {
#include <gst/rtsp-server/rtsp-onvif-client.h>
#include <gst/rtsp-server/rtsp-onvif-media-factory.h>
#include <gst/rtsp-server/rtsp-onvif-media.h>
}

#include <memory>

namespace sim {

class MediaSource;

// chCount: the number of channels keyed CH (the query form counts them first).
GstRTSPServer* NewRtspServer(int chCount);
GstRTSPMountPoints* NewMountPoints(int chCount);
// talk: the stream offers an audio back channel (G.711 mu-law) whose audio is counted.
GstRTSPMediaFactory* NewStreamFactory(std::shared_ptr<MediaSource> source, int channel, int stream,
                                      bool talk);

}  // namespace sim
