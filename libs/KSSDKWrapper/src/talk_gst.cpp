// Talk-back over the RTSP audio back channel: rtspsrc sets up only the
// stream the recorder offers for sending, and a small pipeline encodes the
// microphone (or a test tone) as G.711 RTP whose packets rtspsrc sends.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "talk_session.h"

namespace {

// Limits how long Start blocks its caller while the recorder describes its streams.
constexpr auto kSetupWait = std::chrono::seconds(10);

// Joins two pipelines: receiver_ holds the RTSP session and sender_ produces RTP packets, which
// OnSample passes from the appsink to rtspsrc_. The static callbacks run on GStreamer's threads.
// lock_ and cond_ hand the stream chosen in OnSelectStream to the thread waiting in Start.
class GstTalkSession final : public TalkSession {
 public:
  ~GstTalkSession() override { Stop(); }

  // On failure the elements built so far stay in the members; StartTalkSession then drops the
  // session, and its destructor releases them through Stop.
  bool Start(const TalkTarget& target, std::string& reason) {
    receiver_ = gst_pipeline_new("ks-talk-rtsp");
    rtspsrc_ = gst_element_factory_make("rtspsrc", nullptr);
    if (receiver_ == nullptr || rtspsrc_ == nullptr) {
      reason = "rtspsrc is missing";
      return false;
    }
    g_object_set(rtspsrc_, "location", target.url.c_str(), "user-id", target.user.c_str(),
                 "user-pw", target.password.c_str(), "backchannel", 1, "protocols", 4, "latency", 0,
                 nullptr);
    // Connected before the pipeline plays, because stream selection happens during the RTSP setup
    // and would otherwise be missed.
    g_signal_connect(rtspsrc_, "select-stream", G_CALLBACK(&GstTalkSession::OnSelectStream), this);
    g_signal_connect(rtspsrc_, "pad-added", G_CALLBACK(&GstTalkSession::OnPadAdded), receiver_);
    // The bin takes ownership, so rtspsrc_ is only a borrowed pointer from here on.
    gst_bin_add(GST_BIN(receiver_), rtspsrc_);
    // This catches immediate failures only. Connection and login errors arrive later on the bus,
    // where WaitForBackChannel looks for them.
    if (gst_element_set_state(receiver_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      reason = "the RTSP session did not start";
      return false;
    }
    std::string encoding;
    int payload = 0;
    // Must come before the sender is built, since the encoder and the payload type depend on what
    // the recorder offered.
    if (!WaitForBackChannel(reason, encoding, payload)) return false;
    const bool alaw = encoding == "PCMA";
    const std::string source = target.testTone
                                   ? "audiotestsrc is-live=true wave=sine freq=440 volume=0.3"
                                   : "autoaudiosrc";
    // G.711 is mono at 8000 Hz here, hence the conversion and resampling. PCMA with payload 8
    // gives "alawenc ! rtppcmapay pt=8"; otherwise the encoding is PCMU, the only other one
    // OnSelectStream accepts. sync=false hands packets over without waiting for the clock.
    const std::string description =
        source + " ! audioconvert ! audioresample ! audio/x-raw,rate=8000,channels=1 ! " +
        (alaw ? "alawenc ! rtppcmapay" : "mulawenc ! rtppcmupay") +
        " pt=" + std::to_string(payload) + " ! appsink name=out sync=false";
    GError* error = nullptr;
    sender_ = gst_parse_launch(description.c_str(), &error);
    // The parser can return a partial pipeline together with an error; it is kept in sender_ so
    // that Stop can release it.
    if (error != nullptr) {
      reason = error->message;
      g_error_free(error);
      return false;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(sender_), "out");
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &GstTalkSession::OnSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    // The lookup returned a reference of its own; the pipeline still holds the sink.
    gst_object_unref(sink);
    if (gst_element_set_state(sender_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      reason = "no audio source";
      return false;
    }
    return true;
  }

  // The sender is shut down first because OnSample uses rtspsrc_, which goes away with the
  // receiver. Pointers are reset, so a second call, such as the destructor's, does nothing more.
  void Stop() override {
    stopped_ = true;
    if (sender_ != nullptr) {
      gst_element_set_state(sender_, GST_STATE_NULL);
      gst_object_unref(sender_);
      sender_ = nullptr;
    }
    if (receiver_ != nullptr) {
      gst_element_set_state(receiver_, GST_STATE_NULL);
      gst_object_unref(receiver_);
      receiver_ = nullptr;
      rtspsrc_ = nullptr;  // owned by the pipeline
    }
  }

 private:
  // Until the recorder's description named a back channel, or the session failed.
  bool WaitForBackChannel(std::string& reason, std::string& encoding, int& payload) {
    GstBus* bus = gst_element_get_bus(receiver_);
    const auto deadline = std::chrono::steady_clock::now() + kSetupWait;
    bool found = false;
    // Selection is signalled through cond_ but errors arrive on the bus, so the loop alternates
    // between a 20 ms wait and a look at the bus until the deadline.
    while (!found && std::chrono::steady_clock::now() < deadline) {
      {
        std::unique_lock<std::mutex> guard(lock_);
        // The predicate is tested before waiting, so a selection made before this point is not
        // lost.
        found = cond_.wait_for(guard, std::chrono::milliseconds(20), [this] { return selected_; });
        encoding = encoding_;
        payload = payload_;
      }
      if (found) break;
      GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
      if (message != nullptr) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        reason = error != nullptr ? error->message : "the RTSP session failed";
        if (error != nullptr) g_error_free(error);
        gst_message_unref(message);
        break;
      }
    }
    gst_object_unref(bus);
    // After a timeout no bus error has filled reason, so the general text is used.
    if (!found && reason.empty()) reason = "the stream offers no audio back channel";
    return found;
  }

  // TRUE tells rtspsrc to set the stream up, FALSE to skip it.
  static gboolean OnSelectStream(GstElement*, guint id, GstCaps* caps, gpointer self) {
    auto* session = static_cast<GstTalkSession*>(self);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const bool sendOnly = gst_structure_has_field(s, "a-sendonly");
    const gchar* media = gst_structure_get_string(s, "media");
    // The recorder's own streams are set up too (a recorder may not play a
    // back channel alone) and dropped on arrival.
    if (!sendOnly) return TRUE;
    if (media == nullptr || g_strcmp0(media, "audio") != 0) return FALSE;
    const gchar* encoding = gst_structure_get_string(s, "encoding-name");
    int payload = 0;
    gst_structure_get_int(s, "payload", &payload);
    std::lock_guard<std::mutex> guard(session->lock_);
    // The first usable back channel wins; later ones are skipped, so streamId_ does not change
    // once chosen.
    if (session->selected_) return FALSE;
    // g_strcmp0 accepts null, so a missing encoding name is rejected here and the assignment below
    // gets a real string.
    if (g_strcmp0(encoding, "PCMU") != 0 && g_strcmp0(encoding, "PCMA") != 0) return FALSE;
    session->selected_ = true;
    session->streamId_ = id;
    session->encoding_ = encoding;
    session->payload_ = payload;
    session->cond_.notify_all();
    return TRUE;
  }

  // Gives each incoming stream a sink that discards its data, since an unlinked pad would return a
  // flow error to rtspsrc.
  static void OnPadAdded(GstElement*, GstPad* pad, gpointer pipeline) {
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    if (sink == nullptr) return;
    // sync off drops data on arrival; async off keeps the sink from holding up the pipeline's
    // state change while it waits for a first buffer.
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(pipeline), sink);
    // An element added to a running pipeline does not follow its state by itself.
    gst_element_sync_state_with_parent(sink);
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
  }

  static GstFlowReturn OnSample(GstAppSink* sink, gpointer self) {
    auto* session = static_cast<GstTalkSession*>(self);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (sample == nullptr) return GST_FLOW_EOS;
    GstFlowReturn result = GST_FLOW_OK;
    // streamId_ is read without lock_ because it was set before the sender was built.
    if (!session->stopped_ && session->rtspsrc_ != nullptr) {
      // The signal takes the sample over.
      g_signal_emit_by_name(session->rtspsrc_, "push-backchannel-sample", session->streamId_,
                            sample, &result);
    } else {
      gst_sample_unref(sample);
    }
    return GST_FLOW_OK;  // a packet the session could not send yet is dropped
  }

  std::mutex lock_;
  std::condition_variable cond_;
  bool selected_ = false;
  guint streamId_ = 0;
  std::string encoding_;
  int payload_ = 0;
  // Atomic because Stop sets it while OnSample may read it on the sender's streaming thread.
  std::atomic<bool> stopped_{false};
  GstElement* receiver_ = nullptr;
  GstElement* rtspsrc_ = nullptr;
  GstElement* sender_ = nullptr;
};

}  // namespace

std::unique_ptr<TalkSession> StartTalkSession(const TalkTarget& target, std::string& reason) {
  // GStreamer is initialised once per process, and later calls reuse the first result, even a
  // failure.
  static const bool ready = gst_init_check(nullptr, nullptr, nullptr) != FALSE;
  if (!ready) {
    reason = "GStreamer did not start";
    return nullptr;
  }
  auto session = std::make_unique<GstTalkSession>();
  if (!session->Start(target, reason)) return nullptr;
  return session;
}
