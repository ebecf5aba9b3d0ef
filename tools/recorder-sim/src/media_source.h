#pragma once

// What the RTSP media factories know of their recorder: the current setting of each stream,
// a cache key that changes with it, and the live encoders for key-frame requests. Cut off
// from the recorder when it stops, so late callbacks find nothing.

#include <gst/gst.h>

#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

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

  void AddEncoder(int channel, int stream, GstElement* encoder);
  // Counts one back-channel packet of `bytes` audio bytes for the channel.
  void AddTalk(int channel, size_t bytes);
  void ForceKeyFrame(int channel, int stream);
  int LiveEncoders();

 private:
  struct Encoder {
    int channel;
    int stream;
    GWeakRef ref;
  };

  std::mutex mutex_;
  RecorderCore* core_;
  const std::shared_ptr<RtpExtensionSlot> extension_;
  std::list<Encoder> encoders_;
};

}  // namespace sim
