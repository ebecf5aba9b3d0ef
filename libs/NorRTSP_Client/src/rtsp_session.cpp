/*
 * Receives an RTSP stream through a GStreamer pipeline and hands frames, pictures, audio, header
 * extensions and status to the host's callback. Connect builds the pipeline around rtspsrc, whose
 * pads get a video or audio branch as they appear; probes and appsinks on these branches end in
 * the Deliver methods, which call the host through gate_. An error, an end of stream or a silence
 * seen by the watchdog leads to Broken, which takes the pipeline down and sets a timer for the
 * next Connect. Connecting and tearing down run on the main loop, linking and delivery on
 * streaming threads; linkMutex_ keeps pipeline_ consistent between them.
 */
#include "rtsp_session.h"

#include <gst/audio/audio.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstring>

#include "access_unit.h"
#include "arrival_time.h"
#include "ipcamx/media_records.h"
#include "main_loop.h"

namespace norrtsp {
namespace {

constexpr size_t kMaxPrefix = 64 * 1024;  // parameter sets and SEI held for the next picture

// Null when no installed plugin provides the factory; callers have to check.
GstElement* Make(const char* factory) {
  return gst_element_factory_make(factory, nullptr);
}

// The order is the preference: openh264dec is taken only where avdec_h264 cannot be made.
GstElement* MakeFirst(std::initializer_list<const char*> factories) {
  for (const char* f : factories) {
    if (GstElement* e = Make(f)) return e;
  }
  return nullptr;
}

GstElement* CapsFilter(const char* caps) {
  GstElement* filter = Make("capsfilter");
  if (filter == nullptr) return nullptr;
  GstCaps* c = gst_caps_from_string(caps);
  g_object_set(filter, "caps", c, nullptr);
  // The filter holds its own reference to the caps by now, so ours is released.
  gst_caps_unref(c);
  return filter;
}

// With sync off, buffers go out as they arrive instead of waiting for the clock. With async off, a
// state change does not wait for a first buffer, which a gated branch might never deliver. Up to 4
// buffers are held, then the oldest is dropped.
GstElement* AppSink(GstFlowReturn (*onSample)(GstAppSink*, gpointer), gpointer self) {
  GstElement* sink = Make("appsink");
  if (sink == nullptr) return nullptr;
  g_object_set(sink, "sync", FALSE, "async", FALSE, "enable-last-sample", FALSE, "max-buffers", 4u,
               "drop", TRUE, nullptr);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = onSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, self, nullptr);
  return sink;
}

// Holds at most 4 buffers; the 0 values switch the byte and time limits off. When full it discards
// old buffers instead of blocking, so a slow decoder does not hold up the thread that also feeds
// the tee's other branch.
GstElement* LeakyQueue() {
  GstElement* queue = Make("queue");
  if (queue == nullptr) return nullptr;
  g_object_set(queue, "max-size-buffers", 4u, "max-size-bytes", 0u, "max-size-time", guint64{0},
               nullptr);
  gst_util_set_object_arg(G_OBJECT(queue), "leaky", "downstream");
  return queue;
}

// Adds the chain to the pipeline, links it in order and from pad; on any
// failure takes nothing and returns false. Null members mean a missing
// element.
bool AddChain(GstElement* pipeline, GstPad* pad, std::initializer_list<GstElement*> chain) {
  bool complete = true;
  for (GstElement* e : chain) complete = complete && e != nullptr;
  if (!complete) {
    for (GstElement* e : chain) {
      // A new element has a floating reference; ref_sink makes it an owned one, so that the unref
      // really frees the element.
      if (e != nullptr) gst_object_unref(gst_object_ref_sink(e));
    }
    return false;
  }
  // From here the pipeline owns the elements. If a link fails below they stay in it and are freed
  // together with it.
  for (GstElement* e : chain) gst_bin_add(GST_BIN(pipeline), e);
  GstElement* previous = nullptr;
  bool linked = true;
  for (GstElement* e : chain) {
    if (previous != nullptr) linked = linked && gst_element_link(previous, e);
    previous = e;
  }
  // Elements added to a running pipeline do not start by themselves. They are brought to its state
  // before pad is linked, so the first buffer finds them ready.
  for (GstElement* e : chain) gst_element_sync_state_with_parent(e);
  if (pad != nullptr) {
    GstPad* sinkPad = gst_element_get_static_pad(*chain.begin(), "sink");
    linked = linked && gst_pad_link(pad, sinkPad) == GST_PAD_LINK_OK;
    gst_object_unref(sinkPad);
  }
  return linked;
}

// Links the tee's next request pad to element's sink pad.
bool LinkTee(GstElement* tee, GstElement* element) {
  GstPad* src = gst_element_request_pad_simple(tee, "src_%u");
  GstPad* sink = gst_element_get_static_pad(element, "sink");
  const bool ok = src != nullptr && sink != nullptr && gst_pad_link(src, sink) == GST_PAD_LINK_OK;
  if (src != nullptr) gst_object_unref(src);
  if (sink != nullptr) gst_object_unref(sink);
  return ok;
}

void AddProbe(GstElement* element, GstPadProbeCallback fn, gpointer self,
              const char* padName = "sink") {
  GstPad* pad = gst_element_get_static_pad(element, padName);
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, fn, self, nullptr);
  gst_object_unref(pad);
}

// The pass is held until fn returns, which is how the gate knows that a callback is running. Once
// the gate is closed fn is skipped. Exceptions end here, because they must not unwind through
// GStreamer's C code.
template <typename Fn>
void CallOut(CallbackGate& gate, Fn fn) {
  CallbackGate::Pass pass(gate);
  if (!pass) return;
  try {
    fn();
  } catch (...) {
  }
}

}  // namespace

// tcp_ reads the member settings_, not the moved-from argument, so settings_ has to be declared
// before tcp_. Without udpOnly the first attempt uses TCP.
RtspSession::RtspSession(SessionSettings settings, CIPCamXObjectCallback* callback)
    : settings_(std::move(settings)), callback_(callback), tcp_(!settings_.udpOnly) {}

RtspSession::~RtspSession() {
  if (frameCaps_ != nullptr) gst_caps_unref(frameCaps_);
}

// The result does not tell whether the server answered: it is false when rtspsrc cannot be made or
// End came first. Connection failures show up later, through OnStatus and the retries.
bool RtspSession::Begin() {
  bool ok = false;
  MainLoop::Instance().Run([&] {
    if (ended_) return;  // a Stop that raced the Start: its teardown runs after this
    ok = Connect();
    // ended_ is tested again because Connect can fail at once and report it, and the host may call
    // Stop from inside that report. A watchdog added after that Teardown would not be removed.
    if (ok && !ended_) watchdog_ = MainLoop::Instance().AddTimeout(200, OnWatchdog, this);
  });
  return ok;
}

// While pictures are off the decoder gets no frames, so it has to begin at a key frame. The flag
// is set before pictures_, so that GatePictures cannot see pictures on without it.
void RtspSession::SetPictures(bool on) {
  if (on && !pictures_) needKeyFrame_ = true;
  pictures_ = on;
}

// The first call does the work and later ones return. The gate closes before the teardown, so no
// new callback starts while the pipeline stops. The teardown then runs directly on the loop's
// thread, is posted when called from inside a callback, or is run on the loop from elsewhere; the
// posted form holds a shared pointer so the session outlives the caller's reference.
void RtspSession::End() {
  if (ended_.exchange(true)) return;
  gate_.Close();
  MainLoop& loop = MainLoop::Instance();
  if (loop.InLoopThread()) {
    Teardown();
  } else if (gate_.InsideCallback()) {
    // A streaming thread cannot stop its own pipeline: the loop does it once
    // this callback has unwound; the gate already keeps further calls out.
    loop.Post([keep = shared_from_this()] { keep->Teardown(); });
  } else {
    loop.Run([this] { Teardown(); });
  }
}

void RtspSession::Teardown() {
  // Timers go before the pipeline, so that no retry can build a new one after Disconnect.
  // Destroying a source stops it from firing; the unref gives back the session's own reference.
  for (GSource** source : {&watchdog_, &retry_}) {
    if (*source != nullptr) {
      g_source_destroy(*source);
      g_source_unref(*source);
      *source = nullptr;
    }
  }
  Disconnect();
}

bool RtspSession::Connect() {
  GstElement* src = Make("rtspsrc");
  if (src == nullptr) return false;
  // rtspsrc takes these timeouts in microseconds: 10000 ms becomes 10000000.
  const guint64 timeoutUs = guint64{settings_.receiveTimeoutMs} * 1000u;
  g_object_set(src, "location", settings_.url.c_str(), "latency", settings_.latencyMs,
               "tcp-timeout", timeoutUs, "timeout", timeoutUs, nullptr);
  // One transport is allowed per attempt; switching between TCP and UDP is left to Broken.
  gst_util_set_object_arg(G_OBJECT(src), "protocols", tcp_ ? "tcp" : "udp");
  if (!settings_.user.empty()) {
    g_object_set(src, "user-id", settings_.user.c_str(), "user-pw", settings_.password.c_str(),
                 nullptr);
  }
  g_signal_connect(src, "pad-added", G_CALLBACK(OnPadAdded), this);

  {
    // OnPadAdded reads these three on a streaming thread, so they change together under the lock.
    std::lock_guard<std::mutex> lock(linkMutex_);
    pipeline_ = gst_pipeline_new(nullptr);
    linkedVideo_ = false;
    linkedAudio_ = false;
  }
  gst_bin_add(GST_BIN(pipeline_), src);
  GstBus* bus = gst_element_get_bus(pipeline_);
  // The watch is attached to the main loop's own context, so OnBus runs there, in turn with the
  // retry and watchdog timers.
  busWatch_ = gst_bus_create_watch(bus);
  g_source_set_callback(busWatch_, G_SOURCE_FUNC(OnBus), this, nullptr);
  g_source_attach(busWatch_, MainLoop::Instance().context());
  gst_object_unref(bus);

  // State for the new attempt is set before PLAYING, because streaming threads may deliver from
  // then on. The new decoder needs a key frame, the raised attempt_ makes DeliverFrame forget the
  // old timestamps and prefix, and the fresh tick gives the server a full timeout before the
  // watchdog acts.
  gotFrame_ = false;
  needKeyFrame_ = true;
  attempt_.fetch_add(1);
  lastDataTick_ = TickNow();
  // Broken has already arranged a retry here, so the attempt still counts as begun and true is
  // returned.
  if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    Broken(true);
  }
  return true;
}

// Does nothing when no pipeline exists, so Broken and Teardown may both call it. The bus watch
// goes first, so that no late message of this pipeline can trigger Broken again.
void RtspSession::Disconnect() {
  if (busWatch_ != nullptr) {
    g_source_destroy(busWatch_);
    g_source_unref(busWatch_);
    busWatch_ = nullptr;
  }
  GstElement* pipeline = nullptr;
  {
    // Pads added from now on find no pipeline and stay unlinked.
    std::lock_guard<std::mutex> lock(linkMutex_);
    pipeline = pipeline_;
    pipeline_ = nullptr;
  }
  if (pipeline == nullptr) return;
  // Going to NULL waits for the streaming threads. One of them may be waiting for linkMutex_ in
  // OnPadAdded, so holding the lock here would deadlock. The last reference may be dropped only in
  // the NULL state.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

// Ends the current attempt and schedules the next. An attempt that delivered frames resets the
// wait and allows a new report; one without frames may switch transport. A server that stays down
// is thus reported once, while the wait doubles from kFirstRetryMs up to kLastRetryMs.
void RtspSession::Broken(bool transportSuspect) {
  if (ended_) return;
  Disconnect();
  // Read after Disconnect, when the streaming threads have stopped, so a frame delivered at the
  // last moment still counts.
  const bool hadFrames = gotFrame_;
  if (hadFrames) {
    backoffMs_ = kFirstRetryMs;
    reported_ = false;
  } else if (transportSuspect && !settings_.tcpOnly && !settings_.udpOnly) {
    tcp_ = !tcp_;  // TCP-interleaved refused or silent: try UDP, then TCP again
  }
  if (!reported_) {
    // Set before the report, so that further failures of the same outage stay silent. The check of
    // ended_ after it keeps a retry timer from being created once Teardown has run.
    reported_ = true;
    ReportBroken();
    if (ended_) return;  // stopped from inside the report
  }
  // A retry still pending is replaced, so at most one timer exists.
  if (retry_ != nullptr) {
    g_source_destroy(retry_);
    g_source_unref(retry_);
  }
  retry_ = MainLoop::Instance().AddTimeout(backoffMs_, OnRetry, this);
  backoffMs_ = std::min(backoffMs_ * 2, kLastRetryMs);
}

// status lives on the stack and is valid for the host only during OnStatus.
void RtspSession::ReportBroken() {
  const ArrivalTime now = Now();
  cbInfo status{};
  status.ulType = cbInfo::kTypeReceiveError;
  status.stTime = now.local;
  CallOut(gate_, [&] { callback_->OnStatus(&status, 0); });
}

gboolean RtspSession::OnBus(GstBus*, GstMessage* message, gpointer data) {
  auto* self = static_cast<RtspSession*>(data);
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      // Refused credentials or a missing stream are not the transport's fault.
      const bool transportSuspect = error == nullptr || error->domain != GST_RESOURCE_ERROR ||
                                    (error->code != GST_RESOURCE_ERROR_NOT_AUTHORIZED &&
                                     error->code != GST_RESOURCE_ERROR_NOT_FOUND);
      if (error != nullptr) g_error_free(error);
      self->Broken(transportSuspect);
      return G_SOURCE_CONTINUE;  // Broken removed this watch already
    }
    case GST_MESSAGE_EOS:
      // An end of stream does not speak against the transport, so tcp_ stays as it is and only the
      // retry follows.
      self->Broken(false);
      return G_SOURCE_CONTINUE;
    default:
      return G_SOURCE_CONTINUE;
  }
}

// The reference is dropped and retry_ cleared before Connect, because Connect may fail straight
// into Broken, which stores a new timer in retry_. Clearing it afterwards would lose that one. The
// return value then removes the timer that has just fired.
gboolean RtspSession::OnRetry(gpointer data) {
  auto* self = static_cast<RtspSession*>(data);
  g_source_unref(self->retry_);
  self->retry_ = nullptr;
  if (!self->ended_) self->Connect();
  return G_SOURCE_REMOVE;
}

// Runs every 200 ms, so with a timeout of 10000 ms a silence is noticed after roughly 10000 to
// 10200 ms. Between attempts pipeline_ is null and the silence is expected.
gboolean RtspSession::OnWatchdog(gpointer data) {
  auto* self = static_cast<RtspSession*>(data);
  if (self->pipeline_ != nullptr &&
      TickNow() - self->lastDataTick_.load() > self->settings_.receiveTimeoutMs) {
    self->Broken(true);
  }
  return G_SOURCE_CONTINUE;
}

// Called by rtspsrc for a new stream. The first video and the first audio pad that can be linked
// get a branch; other pads, and those whose branch failed, end in a fakesink.
void RtspSession::OnPadAdded(GstElement*, GstPad* pad, gpointer data) {
  auto* self = static_cast<RtspSession*>(data);
  GstCaps* caps = gst_pad_get_current_caps(pad);
  if (caps == nullptr) caps = gst_pad_query_caps(pad, nullptr);
  const GstStructure* s = caps != nullptr ? gst_caps_get_structure(caps, 0) : nullptr;
  const char* media = s != nullptr ? gst_structure_get_string(s, "media") : nullptr;
  const char* encoding = s != nullptr ? gst_structure_get_string(s, "encoding-name") : nullptr;
  const std::string kind = media != nullptr ? media : "";
  const std::string name = encoding != nullptr ? encoding : "";

  // Held while linking, so that Disconnect cannot take the pipeline away halfway. If it already
  // did, the pad stays unlinked.
  std::lock_guard<std::mutex> lock(self->linkMutex_);
  if (self->pipeline_ != nullptr) {
    bool linked = false;
    if (kind == "video" && !self->linkedVideo_) {
      linked = self->LinkVideo(pad, name);
      self->linkedVideo_ = linked;
    } else if (kind == "audio" && !self->linkedAudio_) {
      linked = self->LinkAudio(pad, name, s);
      self->linkedAudio_ = linked;
    }
    if (!linked) self->LinkToFakeSink(pad);
  }
  // Released last, because LinkAudio still reads the structure inside these caps.
  if (caps != nullptr) gst_caps_unref(caps);
}

// Builds depayloader, parser and caps filter up to a tee, which feeds the frame sink directly and
// the decoder through a queue. Returns false for encodings other than H264 and H265, and the pad
// then goes to a fakesink.
bool RtspSession::LinkVideo(GstPad* pad, const std::string& encoding) {
  const bool h265 = encoding == "H265";
  if (!h265 && encoding != "H264") return false;
  videoCodec_ = h265 ? ipcamx::kCodecH265 : ipcamx::kCodecH264;
  GstElement* depay = Make(h265 ? "rtph265depay" : "rtph264depay");
  GstElement* parse = Make(h265 ? "h265parse" : "h264parse");
  // With -1 the parser puts the parameter sets before each IDR picture, so a decoder can start at
  // such a picture without having seen earlier data.
  if (parse != nullptr) g_object_set(parse, "config-interval", -1, nullptr);
  // These caps make the parser emit start codes and one whole access unit per buffer. DeliverFrame
  // and GatePictures both treat a buffer as one frame.
  GstElement* form = CapsFilter(h265 ? "video/x-h265,stream-format=byte-stream,alignment=au"
                                     : "video/x-h264,stream-format=byte-stream,alignment=au");
  GstElement* tee = Make("tee");
  GstElement* frames = AppSink(OnFrameSample, this);
  if (frames != nullptr) g_object_set(frames, "drop", FALSE, nullptr);  // every frame counts
  GstElement* queue = LeakyQueue();
  GstElement* decoder =
      h265 ? MakeFirst({"avdec_h265", "libde265dec"}) : MakeFirst({"avdec_h264", "openh264dec"});
  GstElement* convert = Make("videoconvert");
  GstElement* bgrx = CapsFilter("video/x-raw,format=BGRx");
  GstElement* pictures = AppSink(OnPictureSample, this);
  if (!AddChain(pipeline_, nullptr, {depay, parse, form, tee})) {
    // No bin owns these elements yet, so they are freed by hand; AddChain dealt with its own four.
    for (GstElement* e : {frames, queue, decoder, convert, bgrx, pictures}) {
      if (e != nullptr) gst_object_unref(gst_object_ref_sink(e));
    }
    return false;
  }
  bool ok = AddChain(pipeline_, nullptr, {frames}) && LinkTee(tee, frames);
  // Without a decoder frames still flow; pictures do not.
  if (AddChain(pipeline_, nullptr, {queue, decoder, convert, bgrx, pictures})) {
    // Gated where frames leave the queue: a frame the full queue drops breaks
    // the chain of references, and the frames after it would decode to
    // garbage, so the decoder then waits for the next key frame.
    AddProbe(queue, GatePictures, this, "src");
    g_signal_connect(queue, "overrun", G_CALLBACK(OnPictureQueueOverrun), this);
    ok = ok && LinkTee(tee, queue);
  }
  // The source pad is linked last, so the first packet finds the branches in place.
  GstPad* sinkPad = gst_element_get_static_pad(depay, "sink");
  ok = ok && gst_pad_link(pad, sinkPad) == GST_PAD_LINK_OK;
  gst_object_unref(sinkPad);
  if (ok) {
    // rtspsrc may push packets singly or in lists, and a probe for buffers alone would not see the
    // lists.
    gst_pad_add_probe(
        pad,
        static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        OnVideoRtp, this, nullptr);
  }
  return ok;
}

// Works like LinkVideo with a tee for raw and decoded audio. The codec, rate and channels stored
// here describe the raw records; decoded ones take rate and channels from the decoder's caps.
bool RtspSession::LinkAudio(GstPad* pad, const std::string& encoding, const GstStructure* caps) {
  const char* depayName = nullptr;
  const char* decoderName = nullptr;
  if (encoding == "PCMU") {
    depayName = "rtppcmudepay", decoderName = "mulawdec", audioCodec_ = ipcamx::kAudioMuLaw;
  } else if (encoding == "PCMA") {
    depayName = "rtppcmadepay", decoderName = "alawdec", audioCodec_ = ipcamx::kAudioALaw;
  } else if (encoding == "MPEG4-GENERIC") {
    depayName = "rtpmp4gdepay", decoderName = "avdec_aac", audioCodec_ = ipcamx::kAudioAac;
  } else {
    return false;
  }
  // Stays 8000 when the caps carry no clock-rate.
  gint rate = 8000;
  gst_structure_get_int(caps, "clock-rate", &rate);
  audioRate_ = static_cast<unsigned>(rate);
  audioChannels_ = 1;
  if (const char* params = gst_structure_get_string(caps, "encoding-params")) {
    // For audio the encoding parameter is the channel count: "2" gives 2, while "0" or text that
    // is no number gives 1.
    audioChannels_ = static_cast<unsigned>(std::max(1, std::atoi(params)));
  }
  GstElement* depay = Make(depayName);
  GstElement* tee = Make("tee");
  GstElement* raw = AppSink(OnRawAudioSample, this);
  GstElement* queue = LeakyQueue();
  GstElement* decoder = Make(decoderName);
  GstElement* convert = Make("audioconvert");
  GstElement* s16 = CapsFilter("audio/x-raw,format=S16LE");
  GstElement* decoded = AppSink(OnDecodedAudioSample, this);
  if (!AddChain(pipeline_, nullptr, {depay, tee}) || !AddChain(pipeline_, nullptr, {raw})) {
    for (GstElement* e : {queue, decoder, convert, s16, decoded}) {
      if (e != nullptr) gst_object_unref(gst_object_ref_sink(e));
    }
    return false;
  }
  AddProbe(raw, GateRawAudio, this);
  bool ok = LinkTee(tee, raw);
  // Without the decoder this branch is left out and raw audio still flows.
  if (AddChain(pipeline_, nullptr, {queue, decoder, convert, s16, decoded})) {
    AddProbe(queue, GateDecodedAudio, this);
    ok = ok && LinkTee(tee, queue);
  }
  GstPad* sinkPad = gst_element_get_static_pad(depay, "sink");
  ok = ok && gst_pad_link(pad, sinkPad) == GST_PAD_LINK_OK;
  gst_object_unref(sinkPad);
  if (ok) gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, OnOtherRtp, this, nullptr);
  return ok;
}

// Swallows a stream that has no branch, so that its pushes do not come back to rtspsrc as not
// linked.
void RtspSession::LinkToFakeSink(GstPad* pad) {
  if (gst_pad_is_linked(pad)) return;
  GstElement* sink = Make("fakesink");
  if (sink == nullptr) return;
  g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
  AddChain(pipeline_, pad, {sink});
}

// Sees the packets before the depayloader, which strips the RTP header and its extension. Any
// arrival also resets the silence measured by OnWatchdog.
GstPadProbeReturn RtspSession::OnVideoRtp(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* self = static_cast<RtspSession*>(data);
  self->lastDataTick_ = TickNow();
  if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) != 0) {
    self->DeliverExtension(GST_PAD_PROBE_INFO_BUFFER(info));
  } else if (GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info)) {
    const guint n = gst_buffer_list_length(list);
    for (guint i = 0; i < n; ++i) self->DeliverExtension(gst_buffer_list_get(list, i));
  }
  return GST_PAD_PROBE_OK;
}

// Audio packets count as data for the watchdog too, so a pause in the video does not cause a
// reconnect while audio flows.
GstPadProbeReturn RtspSession::OnOtherRtp(GstPad*, GstPadProbeInfo*, gpointer data) {
  static_cast<RtspSession*>(data)->lastDataTick_ = TickNow();
  return GST_PAD_PROBE_OK;
}

void RtspSession::DeliverExtension(GstBuffer* buffer) {
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return;
  // Stored even with extensions off, because DeliverFrame copies it into its record.
  lastRtpTimestamp_ = gst_rtp_buffer_get_timestamp(&rtp);
  guint16 bits = 0;
  gpointer bytes = nullptr;
  guint words = 0;
  if (extensions_ && gst_rtp_buffer_get_extension_data(&rtp, &bits, &bytes, &words) &&
      bytes != nullptr && words > 0) {
    const ArrivalTime now = Now();
    ExtendDataRecord record{};
    record.data_type = ipcamx::kExtendTypeVaRtp;
    record.data = static_cast<const uint8_t*>(bytes);
    // The length comes in 32-bit words: 3 words are 12 bytes. data points into the mapped packet,
    // which is unmapped after the callback, so the host must copy what it wants to keep.
    record.length = words * 4u;
    record.profile = bits;
    record.rtp_timestamp = gst_rtp_buffer_get_timestamp(&rtp);
    // For example, 1700000000123456 microseconds become 1700000000 seconds and 123456
    // microseconds.
    record.seconds = static_cast<int32_t>(now.unixMicros / 1000000);
    record.microseconds = static_cast<int32_t>(now.unixMicros % 1000000);
    CallOut(gate_, [&] { callback_->OnExtendData(ipcamx::kExtendKindCurrent, &record, 0); });
  }
  gst_rtp_buffer_unmap(&rtp);
}

void RtspSession::OnPictureQueueOverrun(GstElement*, gpointer data) {
  static_cast<RtspSession*>(data)->needKeyFrame_ = true;
}

// Drops frames ahead of the decoder, so no decoding is done while pictures are off. After an
// overrun, a reconnect or switching on, delta frames are dropped until a frame without the delta
// flag comes; that one clears needKeyFrame_ and passes.
GstPadProbeReturn RtspSession::GatePictures(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto* self = static_cast<RtspSession*>(data);
  if (!self->pictures_) return GST_PAD_PROBE_DROP;
  if (self->needKeyFrame_) {
    if (GST_BUFFER_FLAG_IS_SET(GST_PAD_PROBE_INFO_BUFFER(info), GST_BUFFER_FLAG_DELTA_UNIT)) {
      return GST_PAD_PROBE_DROP;
    }
    self->needKeyFrame_ = false;
  }
  return GST_PAD_PROBE_OK;
}

// The exact opposite of GateDecodedAudio: audioDecoded_ opens one of the two branches, and
// changing it takes effect with the next buffer. The decoded branch is gated before its queue, so
// unwanted audio is not decoded.
GstPadProbeReturn RtspSession::GateRawAudio(GstPad*, GstPadProbeInfo*, gpointer data) {
  return static_cast<RtspSession*>(data)->audioDecoded_ ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

GstPadProbeReturn RtspSession::GateDecodedAudio(GstPad*, GstPadProbeInfo*, gpointer data) {
  return static_cast<RtspSession*>(data)->audioDecoded_ ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

// The pull passes on a reference, released here after delivery; null, as at end of stream, is
// skipped. The result is always OK, so a failed delivery does not stop the pipeline. The three
// sinks below work alike.
GstFlowReturn RtspSession::OnFrameSample(GstAppSink* sink, gpointer data) {
  if (GstSample* sample = gst_app_sink_pull_sample(sink)) {
    static_cast<RtspSession*>(data)->DeliverFrame(sample);
    gst_sample_unref(sample);
  }
  return GST_FLOW_OK;
}

GstFlowReturn RtspSession::OnPictureSample(GstAppSink* sink, gpointer data) {
  if (GstSample* sample = gst_app_sink_pull_sample(sink)) {
    static_cast<RtspSession*>(data)->DeliverPicture(sample);
    gst_sample_unref(sample);
  }
  return GST_FLOW_OK;
}

GstFlowReturn RtspSession::OnRawAudioSample(GstAppSink* sink, gpointer data) {
  if (GstSample* sample = gst_app_sink_pull_sample(sink)) {
    static_cast<RtspSession*>(data)->DeliverAudio(sample, false);
    gst_sample_unref(sample);
  }
  return GST_FLOW_OK;
}

GstFlowReturn RtspSession::OnDecodedAudioSample(GstAppSink* sink, gpointer data) {
  if (GstSample* sample = gst_app_sink_pull_sample(sink)) {
    static_cast<RtspSession*>(data)->DeliverAudio(sample, true);
    gst_sample_unref(sample);
  }
  return GST_FLOW_OK;
}

// Turns one access unit into one frame record: refresh the format if the caps changed, place the
// timestamp on the session's time line, hold back units without a picture, then call the host.
void RtspSession::DeliverFrame(GstSample* sample) {
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  if (buffer == nullptr) return;
  GstCaps* caps = gst_sample_get_caps(sample);
  // Comparing pointers is enough, because frameCaps_ keeps a reference and its address cannot be
  // reused for other caps meanwhile.
  if (caps != nullptr && caps != frameCaps_) {
    gst_caps_replace(&frameCaps_, caps);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    gint w = 0, h = 0, num = 0, den = 1;
    gst_structure_get_int(s, "width", &w);
    gst_structure_get_int(s, "height", &h);
    width_ = static_cast<uint32_t>(std::max(0, w));
    height_ = static_cast<uint32_t>(std::max(0, h));
    fpsMilli_ = 0;
    if (gst_structure_get_fraction(s, "framerate", &num, &den) && num > 0 && den > 0) {
      // Frames per second times 1000, rounded down: 30000/1001 gives 29970. It stays 0 when the
      // rate is unknown.
      fpsMilli_ = static_cast<uint32_t>(guint64{1000} * static_cast<guint64>(num) /
                                        static_cast<guint64>(den));
    }
  }
  const ArrivalTime now = Now();
  if (!haveFirstTick_) {
    haveFirstTick_ = true;
    firstTick_ = now.tick;
  }
  const uint32_t attempt = attempt_;
  // A new pipeline starts its timestamps afresh, and a prefix held from the old connection does
  // not belong to the new one's pictures.
  if (attempt != frameAttempt_) {
    frameAttempt_ = attempt;
    haveFirstPts_ = false;
    prefix_.clear();
  }
  uint64_t ptsMs = 0;
  if (GST_BUFFER_PTS_IS_VALID(buffer)) {
    if (!haveFirstPts_) {
      haveFirstPts_ = true;
      firstPts_ = GST_BUFFER_PTS(buffer);
      // Keeps time running on across reconnects. If the session's first frame came at tick 1000
      // and a new attempt's first at tick 61000, the offset is 60000, and a frame 40 ms later gets
      // 60040.
      attemptOffsetMs_ = now.tick - firstTick_;
    }
    // A timestamp before the first one is raised to it, since the unsigned subtraction below would
    // wrap.
    const uint64_t pts = std::max<uint64_t>(GST_BUFFER_PTS(buffer), firstPts_);
    ptsMs = attemptOffsetMs_ + (pts - firstPts_) / GST_MSECOND;
  }

  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
  const uint8_t* data = map.data;
  size_t length = map.size;
  // Pieces are collected up to kMaxPrefix; one that would exceed it is discarded and what is
  // already held stays.
  if (!HasPicture(data, length, videoCodec_ == ipcamx::kCodecH265)) {
    // Held for the picture it describes: one frame record per picture.
    if (prefix_.size() + length <= kMaxPrefix) prefix_.insert(prefix_.end(), data, data + length);
    gst_buffer_unmap(buffer, &map);
    return;
  }
  if (!prefix_.empty()) {
    // joined_ is a member, so its memory is reused from frame to frame and remains valid through
    // the callback.
    joined_.assign(prefix_.begin(), prefix_.end());
    joined_.insert(joined_.end(), data, data + length);
    prefix_.clear();
    data = joined_.data();
    length = joined_.size();
  }
  VideoFrameRecord record{};
  record.codec = videoCodec_;
  record.width = width_;
  record.height = height_;
  record.fps_milli = fpsMilli_;
  // Connect does not reset the count, so numbers run on across reconnects; held pieces use none
  // up.
  record.sequence = sequence_++;
  record.rtp_timestamp = lastRtpTimestamp_;
  record.pts_ms_low = static_cast<uint32_t>(ptsMs);
  record.pts_ms_high = static_cast<uint32_t>(ptsMs >> 32);
  record.key_frame = GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT) ? 0u : 1u;
  record.time = now.local;
  record.tick = now.tick;
  record.data = data;
  record.length = static_cast<uint32_t>(length);
  // Tells Broken that this attempt worked.
  gotFrame_ = true;
  if (GST_BUFFER_PTS_IS_VALID(buffer)) {
    // A ring of the last kArrivals frames, overwriting the oldest. DeliverPicture searches it from
    // the decoder branch's thread, hence the lock.
    std::lock_guard<std::mutex> lock(arrivalMutex_);
    arrivals_[nextArrival_] = {GST_BUFFER_PTS(buffer), now.local, now.tick};
    nextArrival_ = (nextArrival_ + 1) % kArrivals;
  }
  // data points into the mapped buffer or joined_, so it is valid only until OnVideoFrame returns.
  CallOut(gate_, [&] { callback_->OnVideoFrame(&record, 0); });
  gst_buffer_unmap(buffer, &map);
}

// Matches the picture to its frame by timestamp, which the decoder carries through, so that the
// host sees the arrival time and not the later decoding time.
void RtspSession::DeliverPicture(GstSample* sample) {
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstCaps* caps = gst_sample_get_caps(sample);
  GstVideoInfo info;
  if (buffer == nullptr || caps == nullptr || !gst_video_info_from_caps(&info, caps)) return;
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return;
  const ArrivalTime now = Now();
  PictureRecord record{};
  record.time = now.local;
  record.tick = now.tick;
  if (GST_BUFFER_PTS_IS_VALID(buffer)) {
    // The time of the frame it was decoded from; a picture of a frame no
    // longer remembered keeps its own.
    std::lock_guard<std::mutex> lock(arrivalMutex_);
    for (const FrameArrival& a : arrivals_) {
      if (a.pts == GST_BUFFER_PTS(buffer)) {
        record.time = a.time;
        record.tick = a.tick;
        break;
      }
    }
  }
  record.pixel_format = ipcamx::kPixelFormatBGRX;
  record.width = static_cast<uint32_t>(GST_VIDEO_FRAME_WIDTH(&frame));
  record.height = static_cast<uint32_t>(GST_VIDEO_FRAME_HEIGHT(&frame));
  record.stride = static_cast<uint32_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
  // Counts whole rows with their padding: a stride of 7680 and a height of 1080 give 8294400
  // bytes.
  record.length = record.stride * record.height;
  record.data = static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
  CallOut(gate_, [&] { callback_->OnPicture(&record, 0); });
  gst_video_frame_unmap(&frame);
}

// Serves both audio sinks. Raw data keeps the values LinkAudio stored, while decoded data takes
// its rate and channels from the caps, as the decoder may put out others than announced.
void RtspSession::DeliverAudio(GstSample* sample, bool decoded) {
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  if (buffer == nullptr) return;
  AudioRecord record{};
  record.codec = audioCodec_;
  record.sample_rate = audioRate_;
  record.channels = audioChannels_;
  record.bits_per_sample = 16;
  if (decoded) {
    GstAudioInfo info;
    GstCaps* caps = gst_sample_get_caps(sample);
    if (caps == nullptr || !gst_audio_info_from_caps(&info, caps)) return;
    record.codec = ipcamx::kAudioPcmS16LE;
    record.sample_rate = static_cast<uint32_t>(GST_AUDIO_INFO_RATE(&info));
    record.channels = static_cast<uint32_t>(GST_AUDIO_INFO_CHANNELS(&info));
  }
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
  record.data = map.data;
  record.length = static_cast<uint32_t>(map.size);
  record.tick = TickNow();
  CallOut(gate_, [&] { callback_->OnAudio(&record, 0); });
  gst_buffer_unmap(buffer, &map);
}

}  // namespace norrtsp
