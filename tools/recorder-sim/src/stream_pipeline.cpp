/*
 * Turns a stream plan into a GStreamer launch text, parses it into a bin and hooks probes onto its
 * pads. Pictures get their label at the source, before encoding; a stall drops buffers at the
 * payloader's input; the RTP extension is added at the video payloader's output. The probes find
 * their elements by the names src, pay0 and pay1, so the text and the lookups must agree. Each
 * probe owns a heap object that GStreamer frees with the probe.
 */
#include "stream_pipeline.h"

#include <gst/rtp/gstrtpbuffer.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstring>

#include "label_font.h"

namespace sim {
namespace {

// info is filled from the caps at the first usable buffer and then kept, so a later change of
// picture size is not picked up.
struct LabelProbe {
  std::string text;
  GstVideoInfo info;
  bool haveInfo = false;
};

GstPadProbeReturn DrawLabelProbe(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  auto* probe = static_cast<LabelProbe*>(data);
  if (!probe->haveInfo) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    // Without caps the layout is unknown: the picture passes unlabelled and the next one tries
    // again.
    if (caps == nullptr) return GST_PAD_PROBE_OK;
    probe->haveInfo = gst_video_info_from_caps(&probe->info, caps);
    gst_caps_unref(caps);
    if (!probe->haveInfo) return GST_PAD_PROBE_OK;
  }
  GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
  // gst_buffer_make_writable takes over the old buffer and may return a copy, so the probe must
  // hand on the new pointer.
  GST_PAD_PROBE_INFO_DATA(info) = buffer;
  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &probe->info, buffer, GST_MAP_WRITE)) return GST_PAD_PROBE_OK;
  auto plane = [&frame](int i, int w, int h) {
    return PlaneView{static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, i)),
                     GST_VIDEO_FRAME_PLANE_STRIDE(&frame, i), w, h};
  };
  const int w = GST_VIDEO_FRAME_WIDTH(&frame);
  const int h = GST_VIDEO_FRAME_HEIGHT(&frame);
  // The label grows with the picture: 1080 lines give scale 12 and offsets of 48, and small
  // pictures never go below 1.
  const int scale = std::max(1, h / 90);
  // I420 colour planes have half the width and height, rounded up: a width of 641 gives 321.
  DrawLabel(plane(0, w, h), plane(1, (w + 1) / 2, (h + 1) / 2), plane(2, (w + 1) / 2, (h + 1) / 2),
            probe->text, scale * 4, scale * 4, scale);
  DrawMarkBlock(plane(0, w, h), plane(1, (w + 1) / 2, (h + 1) / 2),
                plane(2, (w + 1) / 2, (h + 1) / 2));
  gst_video_frame_unmap(&frame);
  return GST_PAD_PROBE_OK;
}

struct ExtensionProbe {
  std::shared_ptr<RtpExtensionSlot> slot;
};

// Only the packet with the marker bit, the last one of a picture, gets the extension.
void AddExtension(GstBuffer* buffer, const RtpExtension& ext) {
  GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
  if (!gst_rtp_buffer_map(buffer, GST_MAP_READWRITE, &rtp)) return;
  if (gst_rtp_buffer_get_marker(&rtp)) {
    // The length is counted in 32-bit words, rounded up: 5 bytes take 2 words, leaving 3 bytes of
    // padding.
    const guint16 words = static_cast<guint16>((ext.data.size() + 3) / 4);
    if (gst_rtp_buffer_set_extension_data(&rtp, ext.profile, words)) {
      guint16 bits = 0;
      gpointer data = nullptr;
      guint length = 0;
      if (gst_rtp_buffer_get_extension_data(&rtp, &bits, &data, &length) && data != nullptr) {
        // The call above only reserves room, so the padding must be zeroed here before the data is
        // copied in.
        std::memset(data, 0, static_cast<size_t>(length) * 4);
        std::memcpy(data, ext.data.data(), std::min<size_t>(ext.data.size(), length * 4u));
      }
    }
  }
  gst_rtp_buffer_unmap(&rtp);
}

GstPadProbeReturn ExtensionProbeFn(GstPad*, GstPadProbeInfo* info, gpointer data) {
  // Read once per call, so all packets of one list see the same value even if the slot changes
  // meanwhile.
  const std::optional<RtpExtension> ext = static_cast<ExtensionProbe*>(data)->slot->Get();
  if (!ext || ext->data.empty()) return GST_PAD_PROBE_OK;
  // A payloader may push packets singly or as a list, and the probe is registered for both.
  if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER) != 0) {
    GstBuffer* buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    AddExtension(buffer, *ext);
  } else if ((GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST) != 0) {
    GstBufferList* list = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
    GST_PAD_PROBE_INFO_DATA(info) = list;
    const guint n = gst_buffer_list_length(list);
    for (guint i = 0; i < n; ++i) {
      // Gives a buffer that may be written, replacing the list's entry with a copy where needed.
      GstBuffer* buffer = gst_buffer_list_get_writable(list, i);
      AddExtension(buffer, *ext);
    }
  }
  return GST_PAD_PROBE_OK;
}

struct StallProbe {
  std::shared_ptr<const RtspStalls> stalls;
  int channel;
};

// Before the payloader, so that a stall leaves no gap in the RTP sequence: the stream
// resumes where it stopped, only later.
GstPadProbeReturn StallProbeFn(GstPad*, GstPadProbeInfo*, gpointer data) {
  const auto* probe = static_cast<StallProbe*>(data);
  return probe->stalls->Stalled(probe->channel) ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

void AddStallProbe(GstElement* bin, const char* payloader,
                   const std::shared_ptr<const RtspStalls>& stalls, int channel) {
  GstElement* pay = gst_bin_get_by_name(GST_BIN(bin), payloader);
  // A stream without audio has no pay1, so a missing payloader is normal.
  if (pay == nullptr) return;
  GstPad* pad = gst_element_get_static_pad(pay, "sink");
  gst_pad_add_probe(
      pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
      StallProbeFn, new StallProbe{stalls, channel},
      [](gpointer p) { delete static_cast<StallProbe*>(p); });
  gst_object_unref(pad);
  gst_object_unref(pay);
}

// Limits the values first: gop 0 becomes 1 and 20 kbit/s becomes 64. MJPEG uses neither, and a
// codec other than H.265 or MJPEG is built as H.264.
std::string Encoder(const StreamPlan& s) {
  const std::string gop = std::to_string(std::max(1, s.gop));
  const std::string kbps = std::to_string(std::clamp(s.bitrateKbps, 64, 16384));
  if (s.codec == "H.265") {
    // config-interval=-1 makes the payloader send the parameter sets with each IDR picture, so a
    // client that joins late can start decoding there.
    return "x265enc name=enc tune=zerolatency speed-preset=ultrafast key-int-max=" + gop +
           " bitrate=" + kbps + " option-string=pools=2 ! video/x-h265,profile=main ! " +
           "rtph265pay name=pay0 pt=96 config-interval=-1";
  }
  if (s.codec == "MJPEG") return "jpegenc name=enc ! rtpjpegpay name=pay0 pt=26";
  // x264 repeats its parameter sets before each IDR picture itself; the payloader adding
  // them again would put them between the slices of one picture.
  return "x264enc name=enc tune=zerolatency speed-preset=ultrafast threads=2 key-int-max=" + gop +
         " bitrate=" + kbps + " ! video/x-h264,profile=constrained-baseline ! " +
         "rtph264pay name=pay0 pt=96";
}

}  // namespace

std::string PipelineDescription(const StreamPlan& s) {
  // The frame rate is held to 1 to 60. The audio branch sends 160 samples at 8000 Hz per buffer,
  // which is 20 ms.
  return "videotestsrc name=src is-live=true pattern=ball background-color=0xff203048 "
         "! video/x-raw,format=I420,width=" +
         std::to_string(s.width) + ",height=" + std::to_string(s.height) +
         ",framerate=" + std::to_string(std::clamp(s.fps, 1, 60)) + "/1 ! " + Encoder(s) +
         (s.audio ? " audiotestsrc is-live=true wave=sine samplesperbuffer=160 "
                    "! audio/x-raw,rate=8000,channels=1 ! mulawenc ! rtppcmupay name=pay1 pt=0"
                  : "");
}

GstElement* BuildStreamBin(const StreamPlan& plan, std::shared_ptr<RtpExtensionSlot> extension,
                           std::shared_ptr<const RtspStalls> stalls, int channel) {
  GError* error = nullptr;
  GstElement* bin = gst_parse_launch_full(("( " + PipelineDescription(plan) + " )").c_str(),
                                          nullptr, GST_PARSE_FLAG_PLACE_IN_BIN, &error);
  // The parser can report an error and still return a partly built bin, so both are released. The
  // caller gets null.
  if (error != nullptr) {
    g_error_free(error);
    if (bin != nullptr) gst_object_unref(bin);
    return nullptr;
  }
  if (GstElement* src = gst_bin_get_by_name(GST_BIN(bin), "src")) {
    GstPad* pad = gst_element_get_static_pad(src, "src");
    auto* probe = new LabelProbe{plan.label, {}, false};
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, DrawLabelProbe, probe,
                      [](gpointer p) { delete static_cast<LabelProbe*>(p); });
    gst_object_unref(pad);
    gst_object_unref(src);
  }
  if (GstElement* pay = gst_bin_get_by_name(GST_BIN(bin), "pay0")) {
    // The output pad is needed here, since RTP packets exist only after the payloader.
    GstPad* pad = gst_element_get_static_pad(pay, "src");
    auto* probe = new ExtensionProbe{std::move(extension)};
    gst_pad_add_probe(
        pad,
        static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        ExtensionProbeFn, probe, [](gpointer p) { delete static_cast<ExtensionProbe*>(p); });
    gst_object_unref(pad);
    gst_object_unref(pay);
  }
  // Both payloaders get a stall probe for the same channel, so picture and sound stop and resume
  // together.
  for (const char* payloader : {"pay0", "pay1"}) AddStallProbe(bin, payloader, stalls, channel);
  return bin;
}

}  // namespace sim
