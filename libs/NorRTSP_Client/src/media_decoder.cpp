#include "media_decoder.h"

#include <gst/video/video.h>

namespace norrtsp {

namespace {

// Units waiting for a slow decoder before new ones are refused.
constexpr guint64 kQueuedUnits = 8;

}  // namespace

MediaDecoder::~MediaDecoder() {
  Close();
}

bool MediaDecoder::Open(const char* inputCaps, std::initializer_list<const char*> decoders,
                        const char* convert, const char* outputCaps, Output output) {
  Close();
  GstElement* decoder = nullptr;
  for (const char* name : decoders) {
    if ((decoder = gst_element_factory_make(name, nullptr)) != nullptr) break;
  }
  GstElement* source = gst_element_factory_make("appsrc", nullptr);
  GstElement* converter = gst_element_factory_make(convert, nullptr);
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  if (decoder == nullptr || source == nullptr || converter == nullptr || sink == nullptr) {
    for (GstElement* e : {decoder, source, converter, sink}) {
      if (e != nullptr) gst_object_unref(gst_object_ref_sink(e));
    }
    return false;
  }
  // One thread a decoder: frame threads cost more CPU in hand-offs than
  // they save (half the CPU for a 720p stream), and a recorder's streams
  // decode in real time on one.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(decoder), "max-threads") != nullptr) {
    g_object_set(decoder, "max-threads", 1, nullptr);
  }
  GstCaps* in = gst_caps_from_string(inputCaps);
  g_object_set(source, "caps", in, "format", GST_FORMAT_TIME, "is-live", TRUE, "max-buffers",
               guint64{kQueuedUnits}, "block", FALSE, nullptr);
  gst_util_set_object_arg(G_OBJECT(source), "leaky-type", "downstream");
  gst_caps_unref(in);
  // The sink's own caps hold the output format: no capsfilter to pass each
  // buffer through.
  GstCaps* out = gst_caps_from_string(outputCaps);
  g_object_set(sink, "caps", out, "sync", FALSE, "async", FALSE, "enable-last-sample", FALSE,
               "max-buffers", 4u, "drop", TRUE, nullptr);
  gst_caps_unref(out);
  GstAppSinkCallbacks callbacks{};
  callbacks.new_sample = OnSample;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
  output_ = std::move(output);

  // Pictures are read through their video meta, so the decoder may hand out
  // its own padded frames instead of copying each into plain rows.
  GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
  gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, OnQuery, nullptr, nullptr);
  gst_object_unref(sinkPad);

  GstElement* pipeline = gst_pipeline_new(nullptr);
  gst_bin_add_many(GST_BIN(pipeline), source, decoder, converter, sink, nullptr);
  if (!gst_element_link_many(source, decoder, converter, sink, nullptr) ||
      gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return false;
  }
  pipeline_ = pipeline;
  source_ = source;
  return true;
}

bool MediaDecoder::Push(const uint8_t* data, size_t length, uint64_t ptsNs) {
  if (source_ == nullptr) return false;
  // A full queue would drop a unit inside the pipeline, unseen; refused here
  // instead, so that the caller knows the stream has a gap.
  if (gst_app_src_get_current_level_buffers(GST_APP_SRC(source_)) >= kQueuedUnits) return false;
  GstBuffer* buffer = gst_buffer_new_memdup(data, length);
  GST_BUFFER_PTS(buffer) = ptsNs;
  return gst_app_src_push_buffer(GST_APP_SRC(source_), buffer) == GST_FLOW_OK;
}

void MediaDecoder::Close() {
  if (pipeline_ == nullptr) return;
  gst_element_set_state(pipeline_, GST_STATE_NULL);
  gst_object_unref(pipeline_);
  pipeline_ = nullptr;
  source_ = nullptr;
}

GstPadProbeReturn MediaDecoder::OnQuery(GstPad*, GstPadProbeInfo* info, gpointer) {
  GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
  if (query != nullptr && GST_QUERY_TYPE(query) == GST_QUERY_ALLOCATION) {
    gst_query_add_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
  }
  return GST_PAD_PROBE_OK;
}

GstFlowReturn MediaDecoder::OnSample(GstAppSink* sink, gpointer data) {
  auto* self = static_cast<MediaDecoder*>(data);
  if (GstSample* sample = gst_app_sink_pull_sample(sink)) {
    try {
      self->output_(sample);
    } catch (...) {
    }
    gst_sample_unref(sample);
  }
  return GST_FLOW_OK;
}

}  // namespace norrtsp
