/*
 * Tells the RTSP side what each stream should carry now and keeps track of the encoders and media
 * built for it. Spec and Key read the recorder's state, while AddEncoder and AddMedia fill lists
 * that ForceKeyFrame, LiveEncoders and PreparedMedia walk. The lists hold weak references, so
 * being listed does not keep an object alive. Where both locks are needed, mutex_ is taken before
 * the recorder's own mutex; the reverse order could deadlock. After Detach the recorder is no
 * longer touched.
 */
#include "media_source.h"

#include <gst/video/video.h>

#include <cctype>
#include <cstdio>

namespace sim {

namespace {

// Drops the entries whose object is gone.
template <typename Entry>
void Prune(std::list<Entry>& entries) {
  for (auto it = entries.begin(); it != entries.end();) {
    // g_weak_ref_get returns a full reference, so a living object must be released again. A dead
    // entry is cleared before its memory goes.
    GObject* alive = static_cast<GObject*>(g_weak_ref_get(&it->ref));
    if (alive == nullptr) {
      g_weak_ref_clear(&it->ref);
      it = entries.erase(it);
    } else {
      g_object_unref(alive);
      ++it;
    }
  }
}

}  // namespace

MediaSource::MediaSource(RecorderCore& core)
    : core_(&core), extension_(core.rtpExtension), stalls_(core.rtspStalls) {}

MediaSource::~MediaSource() {
  // GObject remembers the address of each GWeakRef, so all must be cleared before the lists free
  // them.
  for (Encoder& e : encoders_) g_weak_ref_clear(&e.ref);
  for (Media& m : medias_) g_weak_ref_clear(&m.ref);
}

void MediaSource::Detach() {
  // Taking the lock waits for a call that is still using core_; later calls see null. The
  // extension and stall slots are shared pointers and outlive the recorder.
  std::lock_guard<std::mutex> lock(mutex_);
  core_ = nullptr;
}

std::optional<StreamPlan> MediaSource::Spec(int channel, int stream) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (core_ == nullptr) return std::nullopt;
  // The channel is a zero-based index into the model and state lists and is not checked here.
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
      // A size outside 16 to 4096 leaves the plan's own default. Clearing the lowest bit makes
      // both sides even for the half-size chroma planes: 641 x 361 becomes 640 x 360.
      if (w >= 16 && h >= 16 && w <= 4096 && h <= 4096) {
        plan.width = w & ~1;
        plan.height = h & ~1;
      }
    }
  }
  char label[64];
  // IP channel 2 with a 640 x 360 sub stream gives "IP02 SUB 640x360".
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
  // Channel 3, stream 1 at revision 2 gives "3/1/2". A new revision changes the key, so media
  // built for the old setting are not reused. A detached source uses revision 0.
  return std::to_string(channel) + "/" + std::to_string(stream) + "/" + std::to_string(revision);
}

void MediaSource::AddEncoder(int channel, int stream, GstElement* encoder) {
  std::lock_guard<std::mutex> lock(mutex_);
  Prune(encoders_);
  encoders_.push_back(Encoder{channel, stream, {}});
  // The weak reference is set up in its final place, because it must not move afterwards;
  // std::list keeps the addresses of its elements.
  g_weak_ref_init(&encoders_.back().ref, encoder);
}

namespace {

using PreparedFlag = std::shared_ptr<std::atomic<bool>>;

void OnPrepared(GstRTSPMedia*, gpointer flag) {
  **static_cast<PreparedFlag*>(flag) = true;
}
void OnUnprepared(GstRTSPMedia*, gpointer flag) {
  **static_cast<PreparedFlag*>(flag) = false;
}

void WatchPrepared(GstRTSPMedia* media, const char* signal, GCallback handler,
                   const PreparedFlag& flag) {
  // Each handler owns a heap copy of the shared pointer, deleted with its closure, so the flag
  // stays valid even after the list entry is pruned.
  g_signal_connect_data(
      media, signal, handler, new PreparedFlag(flag),
      [](gpointer data, GClosure*) { delete static_cast<PreparedFlag*>(data); }, GConnectFlags(0));
}

}  // namespace

// The media's status cannot be asked for: that waits while it prepares.
void MediaSource::AddMedia(int channel, GstRTSPMedia* media) {
  auto prepared = std::make_shared<std::atomic<bool>>(false);
  // The signals are connected before the media is listed, and the flag starts false, so
  // PreparedMedia skips it until "prepared" has fired.
  WatchPrepared(media, "prepared", G_CALLBACK(OnPrepared), prepared);
  WatchPrepared(media, "unprepared", G_CALLBACK(OnUnprepared), prepared);
  std::lock_guard<std::mutex> lock(mutex_);
  Prune(medias_);
  medias_.push_back(Media{channel, {}, std::move(prepared)});
  g_weak_ref_init(&medias_.back().ref, media);
}

std::vector<GstRTSPMedia*> MediaSource::PreparedMedia(int channel) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<GstRTSPMedia*> found;
  for (Media& m : medias_) {
    if (m.channel != channel || !*m.prepared) continue;
    // The reference is kept on purpose: the caller must release every media in the result.
    if (auto* media = static_cast<GstRTSPMedia*>(g_weak_ref_get(&m.ref))) found.push_back(media);
  }
  return found;
}

int MediaSource::LiveEncoders() {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  // Dead entries stay listed until the next AddEncoder, so each one is tested here.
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
      // The request travels upstream, so it enters the encoder by its source pad. No clock time
      // means as soon as possible, and TRUE asks for the stream headers as well.
      gst_pad_send_event(pad,
                         gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
      gst_object_unref(pad);
    }
    gst_object_unref(encoder);
  }
}

void MediaSource::AddTalk(int channel, size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Audio that arrives after Detach is dropped from the count.
  if (core_ == nullptr) return;
  std::lock_guard<std::mutex> state(core_->mutex);
  ChannelState& c = core_->state.channels[static_cast<size_t>(channel)];
  c.talkBytes += bytes;
  ++c.talkPackets;
}

}  // namespace sim
