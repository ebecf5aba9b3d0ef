#pragma once

// A GStreamer decoder fed through appsrc: access units in, decoded pictures
// (BGRx) or 16-bit PCM out on the decoder's own streaming thread. Only made
// while pictures (or decoded AAC) are asked for; its input is leaky, so a
// slow decoder or host loses pictures, never frames.

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <cstdint>
#include <functional>
#include <string>

namespace norrtsp {

class MediaDecoder {
 public:
  // sample: the decoded buffer with its caps; pts as pushed.
  using Output = std::function<void(GstSample* sample)>;

  MediaDecoder() = default;
  ~MediaDecoder();
  MediaDecoder(const MediaDecoder&) = delete;
  MediaDecoder& operator=(const MediaDecoder&) = delete;

  // caps of the input, the decoders to try in order, the caps of the output.
  bool Open(const char* inputCaps, std::initializer_list<const char*> decoders, const char* convert,
            const char* outputCaps, Output output);
  // False when the unit was not taken (the decoder's queue is full, or it
  // is not open): the units after it miss one.
  bool Push(const uint8_t* data, size_t length, uint64_t ptsNs);
  // Stops the pipeline; returns when no output call can follow.
  void Close();
  bool open() const { return pipeline_ != nullptr; }

 private:
  static GstPadProbeReturn OnQuery(GstPad* pad, GstPadProbeInfo* info, gpointer);
  static GstFlowReturn OnSample(GstAppSink* sink, gpointer self);

  GstElement* pipeline_ = nullptr;
  GstElement* source_ = nullptr;
  Output output_;
};

}  // namespace norrtsp
