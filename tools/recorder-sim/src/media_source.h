#pragma once

// What the RTSP media factories know of their recorder: the current setting of each stream,
// a cache key that changes with it, and the live encoders for key-frame requests. Cut off
// from the recorder when it stops, so late callbacks find nothing.

#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "recorder_core.h"
#include "stream_pipeline.h"

namespace sim {

class MediaSource {
 public:
  explicit MediaSource(RecorderCore& core);
  ~MediaSource();
  MediaSource(const MediaSource&) = delete;
  MediaSource& operator=(const MediaSource&) = delete;

  void Detach();
  std::optional<StreamPlan> Spec(int channel, int stream);
  std::string Key(int channel, int stream);  // shared media are reused while it is the same
  std::shared_ptr<RtpExtensionSlot> extension() const { return extension_; }
  std::shared_ptr<RtspStalls> stalls() const { return stalls_; }

  void AddEncoder(int channel, int stream, GstElement* encoder);
  // Counts one back-channel packet of `bytes` audio bytes for the channel.
  void AddTalk(int channel, size_t bytes);
  void ForceKeyFrame(int channel, int stream);
  int LiveEncoders();
  // The media built for a channel's streams, while they exist; PreparedMedia hands out
  // references to those that are prepared now.
  void AddMedia(int channel, GstRTSPMedia* media);
  std::vector<GstRTSPMedia*> PreparedMedia(int channel);

 private:
  struct Encoder {
    int channel;
    int stream;
    GWeakRef ref;
  };
  struct Media {
    int channel;
    GWeakRef ref;
    std::shared_ptr<std::atomic<bool>> prepared;  // set by the media's own signals
  };

  std::mutex mutex_;
  RecorderCore* core_;
  const std::shared_ptr<RtpExtensionSlot> extension_;
  const std::shared_ptr<RtspStalls> stalls_;
  std::list<Encoder> encoders_;
  std::list<Media> medias_;
};

}  // namespace sim
