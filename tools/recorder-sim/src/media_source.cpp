#include "media_source.h"

#include <gst/video/video.h>

#include <cctype>
#include <cstdio>

namespace sim {

MediaSource::MediaSource(RecorderCore& core) : core_(&core), extension_(core.rtpExtension) {}

MediaSource::~MediaSource() {
  for (Encoder& e : encoders_) g_weak_ref_clear(&e.ref);
}

void MediaSource::Detach() {
  std::lock_guard<std::mutex> lock(mutex_);
  core_ = nullptr;
}

std::optional<StreamPlan> MediaSource::Spec(int channel, int stream) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (core_ == nullptr) return std::nullopt;
  const ChannelModel& model = core_->model.channels[static_cast<size_t>(channel)];
  StreamPlan plan;
  {
    std::lock_guard<std::mutex> state(core_->mutex);
    const ChannelState& channelState = core_->state.channels[static_cast<size_t>(channel)];
    if (channelState.streamRefused[stream]) return std::nullopt;
    const StreamConfig& c = channelState.stream[stream];
    plan.codec = c.codec;
    plan.audio = core_->model.rtspAudio && model.audio;
    plan.fps = c.fps;
    plan.gop = c.gop;
    plan.bitrateKbps = c.bitrateMode == "UserDefined" ? c.customBitrate : c.bitrate;
    int w = 0, h = 0;
    if (std::sscanf(c.resolution.c_str(), "%d x %d", &w, &h) == 2 ||
        std::sscanf(c.resolution.c_str(), "%dx%d", &w, &h) == 2) {
      if (w >= 16 && h >= 16 && w <= 4096 && h <= 4096) {
        plan.width = w & ~1;
        plan.height = h & ~1;
      }
    }
  }
  char label[64];
  std::snprintf(label, sizeof label, "%s%02d %s %dx%d", model.ip ? "IP" : "CH", model.number,
                stream == kMainStream ? "MAIN" : "SUB", plan.width, plan.height);
  plan.label = label;
  return plan;
}

std::string MediaSource::Key(int channel, int stream) {
  std::lock_guard<std::mutex> lock(mutex_);
  int revision = 0;
  if (core_ != nullptr) {
    std::lock_guard<std::mutex> state(core_->mutex);
    revision = core_->state.channels[static_cast<size_t>(channel)].streamRevision[stream];
  }
  return std::to_string(channel) + "/" + std::to_string(stream) + "/" + std::to_string(revision);
}

void MediaSource::AddEncoder(int channel, int stream, GstElement* encoder) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = encoders_.begin(); it != encoders_.end();) {
    GObject* alive = static_cast<GObject*>(g_weak_ref_get(&it->ref));
    if (alive == nullptr) {
      g_weak_ref_clear(&it->ref);
      it = encoders_.erase(it);
    } else {
      g_object_unref(alive);
      ++it;
    }
  }
  encoders_.push_back(Encoder{channel, stream, {}});
  g_weak_ref_init(&encoders_.back().ref, encoder);
}

int MediaSource::LiveEncoders() {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (Encoder& e : encoders_) {
    if (GObject* alive = static_cast<GObject*>(g_weak_ref_get(&e.ref))) {
      g_object_unref(alive);
      ++n;
    }
  }
  return n;
}

void MediaSource::ForceKeyFrame(int channel, int stream) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Encoder& e : encoders_) {
    if (e.channel != channel || e.stream != stream) continue;
    auto* encoder = static_cast<GstElement*>(g_weak_ref_get(&e.ref));
    if (encoder == nullptr) continue;
    if (GstPad* pad = gst_element_get_static_pad(encoder, "src")) {
      gst_pad_send_event(pad,
                         gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
      gst_object_unref(pad);
    }
    gst_object_unref(encoder);
  }
}

void MediaSource::AddTalk(int channel, size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (core_ == nullptr) return;
  std::lock_guard<std::mutex> state(core_->mutex);
  ChannelState& c = core_->state.channels[static_cast<size_t>(channel)];
  c.talkBytes += bytes;
  ++c.talkPackets;
}

}  // namespace sim
