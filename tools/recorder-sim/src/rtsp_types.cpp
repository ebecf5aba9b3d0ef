/*
 * Defines GObject subclasses that fit the GStreamer RTSP server to the recorder's addresses and
 * streams. The server creates clients that share its pools, mount points and login; clients and
 * mount points both pass URLs through MapRtspPath, so DESCRIBE and SETUP find the same stream. A
 * factory then asks MediaSource for the stream's plan, builds its elements, adds a talk receiver
 * when the client requires one, and registers the media with the source. The New functions at the
 * end must fill in the fields, because GObject construction leaves only defaults.
 */
#include "rtsp_types.h"

#include "media_source.h"
#include "rtsp_path.h"

namespace sim {
namespace {

// The caller frees the copy with g_free. A URL without a path or query has null there, which
// std::string cannot take.
gchar* MapUrl(const GstRTSPUrl* url, int chCount) {
  const std::string path = MapRtspPath(url->abspath != nullptr ? url->abspath : "",
                                       url->query != nullptr ? url->query : "", chCount);
  return g_strdup(path.c_str());
}

// --- client: SETUP, PLAY and the rest look streams up through make_path_from_uri.

// The ONVIF client accepts the audio back channel requirement.
struct SimClient {
  // The parent has to stay the first member: GObject treats a pointer to the instance as a pointer
  // to its base, and the casts in this code rely on it.
  GstRTSPOnvifClient parent;
  int chCount;
};
struct SimClientClass {
  GstRTSPOnvifClientClass parent;
};

// Generates sim_client_get_type and calls the two init functions below by name.
G_DEFINE_TYPE(SimClient, sim_client, GST_TYPE_RTSP_ONVIF_CLIENT)

gchar* ClientMakePath(GstRTSPClient* client, const GstRTSPUrl* url) {
  return MapUrl(url, reinterpret_cast<SimClient*>(client)->chCount);
}

// Runs once for the type, and replaces the base class's path lookup for every client.
void sim_client_class_init(SimClientClass* klass) {
  GST_RTSP_CLIENT_CLASS(klass)->make_path_from_uri = ClientMakePath;
}
void sim_client_init(SimClient* self) {
  self->chCount = 0;
}

// --- mount points: DESCRIBE looks its stream up through make_path.

struct SimMounts {
  GstRTSPMountPoints parent;
  int chCount;
};
struct SimMountsClass {
  GstRTSPMountPointsClass parent;
};

G_DEFINE_TYPE(SimMounts, sim_mounts, GST_TYPE_RTSP_MOUNT_POINTS)

gchar* MountsMakePath(GstRTSPMountPoints* mounts, const GstRTSPUrl* url) {
  // Uses the same mapping as ClientMakePath; if they differed, a stream could be described but not
  // set up.
  return MapUrl(url, reinterpret_cast<SimMounts*>(mounts)->chCount);
}

void sim_mounts_class_init(SimMountsClass* klass) {
  GST_RTSP_MOUNT_POINTS_CLASS(klass)->make_path = MountsMakePath;
}
void sim_mounts_init(SimMounts* self) {
  self->chCount = 0;
}

// --- server: hands its connections to SimClient.

struct SimServer {
  GstRTSPServer parent;
  int chCount;
};
struct SimServerClass {
  GstRTSPServerClass parent;
};

G_DEFINE_TYPE(SimServer, sim_server, GST_TYPE_RTSP_SERVER)

GstRTSPClient* ServerCreateClient(GstRTSPServer* server) {
  auto* client = static_cast<SimClient*>(g_object_new(sim_client_get_type(), nullptr));
  // Copied per client, as ClientMakePath sees only the client and not the server.
  client->chCount = reinterpret_cast<SimServer*>(server)->chCount;
  GstRTSPClient* c = GST_RTSP_CLIENT(client);
  // The getters return a new reference and the setters take their own, so each one is released
  // after use.
  GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(server);
  gst_rtsp_client_set_session_pool(c, pool);
  g_object_unref(pool);
  GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server);
  gst_rtsp_client_set_mount_points(c, mounts);
  g_object_unref(mounts);
  // A server without auth returns null, and the client then accepts requests without a login.
  if (GstRTSPAuth* auth = gst_rtsp_server_get_auth(server)) {
    gst_rtsp_client_set_auth(c, auth);
    g_object_unref(auth);
  }
  GstRTSPThreadPool* threads = gst_rtsp_server_get_thread_pool(server);
  gst_rtsp_client_set_thread_pool(c, threads);
  g_object_unref(threads);
  return c;
}

void sim_server_class_init(SimServerClass* klass) {
  GST_RTSP_SERVER_CLASS(klass)->create_client = ServerCreateClient;
}
void sim_server_init(SimServer* self) {
  self->chCount = 0;
}

// --- media factory: one per channel and stream, built from the stream's current setting.

// ONVIF media factories add the audio back channel for clients that ask.
struct SimFactory {
  GstRTSPOnvifMediaFactory parent;
  // A pointer, because GObject allocates the instance as raw memory and runs no C++ constructors
  // or destructors. FactoryFinalize deletes it.
  std::shared_ptr<MediaSource>* source;
  int channel;
  int stream;
};
struct SimFactoryClass {
  GstRTSPOnvifMediaFactoryClass parent;
};

G_DEFINE_TYPE(SimFactory, sim_factory, GST_TYPE_RTSP_ONVIF_MEDIA_FACTORY)

// The back channel's receiving end: G.711 mu-law RTP, counted per channel.
constexpr const char* kBackChannelLaunch =
    "( capsfilter caps=\"application/x-rtp, media=audio, payload=0, clock-rate=8000, "
    "encoding-name=PCMU\" name=depay_backchannel ! rtppcmudepay ! "
    "fakesink name=talk_counter signal-handoffs=true async=false )";

// The current context exists only while a request is handled on this thread, so without one the
// answer is no.
bool WantsBackChannel(GstRTSPMediaFactory* factory) {
  GstRTSPContext* ctx = gst_rtsp_context_get_current();
  return ctx != nullptr && ctx->request != nullptr &&
         gst_rtsp_onvif_media_factory_requires_backchannel(factory, ctx);
}

gchar* FactoryGenKey(GstRTSPMediaFactory* factory, const GstRTSPUrl*) {
  // A media with a back channel belongs to its one talking client.
  if (WantsBackChannel(factory)) return nullptr;
  // Requests with equal keys share a media. The null key above does the opposite: the media is not
  // cached and the next client gets another.
  auto* self = reinterpret_cast<SimFactory*>(factory);
  return g_strdup((*self->source)->Key(self->channel, self->stream).c_str());
}

// Owned by the signal connection, and keeps the source alive for as long as buffers may arrive.
struct TalkCounter {
  std::shared_ptr<MediaSource> source;
  int channel;
};

void OnTalkBuffer(GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
  auto* counter = static_cast<TalkCounter*>(data);
  counter->source->AddTalk(counter->channel, gst_buffer_get_size(buffer));
}

// The receiving end of the back channel, added to the stream's bin; its
// depayloader's sink is the bin's "sink" pad, as the ONVIF media expects.
bool AddBackChannel(SimFactory* self, GstElement* bin) {
  GError* error = nullptr;
  // Automatic ghost pads are off, since the pad is added by hand under the name the ONVIF media
  // looks for.
  GstElement* part = gst_parse_bin_from_description_full(kBackChannelLaunch, FALSE, nullptr,
                                                         GST_PARSE_FLAG_PLACE_IN_BIN, &error);
  if (error != nullptr) g_error_free(error);
  if (part == nullptr) return false;
  // The ONVIF media finds the receiver by this exact name.
  gst_object_set_name(GST_OBJECT(part), "onvif-backchannel");
  GstElement* depay = gst_bin_get_by_name(GST_BIN(part), "depay_backchannel");
  GstElement* counter = gst_bin_get_by_name(GST_BIN(part), "talk_counter");
  GstPad* pad = depay != nullptr ? gst_element_get_static_pad(depay, "sink") : nullptr;
  const bool ok = pad != nullptr && counter != nullptr;
  if (ok) {
    gst_element_add_pad(part, gst_ghost_pad_new("sink", pad));
    // The counter is freed by the lambda when the handler is disconnected or the sink destroyed.
    g_signal_connect_data(
        counter, "handoff", G_CALLBACK(OnTalkBuffer), new TalkCounter{*self->source, self->channel},
        [](gpointer data, GClosure*) { delete static_cast<TalkCounter*>(data); }, GConnectFlags(0));
    // The stream's bin takes ownership of the part; on failure it has no owner and is released
    // below.
    gst_bin_add(GST_BIN(bin), part);
  } else {
    gst_object_unref(part);
  }
  // These lookups returned references of their own, released on success and failure alike.
  if (pad != nullptr) gst_object_unref(pad);
  if (depay != nullptr) gst_object_unref(depay);
  if (counter != nullptr) gst_object_unref(counter);
  return ok;
}

// A null return makes the request fail, which happens when there is no plan for the stream, or
// when a bin cannot be built.
GstElement* FactoryCreateElement(GstRTSPMediaFactory* factory, const GstRTSPUrl*) {
  auto* self = reinterpret_cast<SimFactory*>(factory);
  MediaSource& source = **self->source;
  const std::optional<StreamPlan> plan = source.Spec(self->channel, self->stream);
  if (!plan) return nullptr;
  GstElement* bin = BuildStreamBin(*plan, source.extension(), source.stalls(), self->channel);
  if (bin == nullptr) return nullptr;
  // The lookup by name returns a reference, dropped again once the source has been told of the
  // encoder.
  if (GstElement* encoder = gst_bin_get_by_name(GST_BIN(bin), "enc")) {
    source.AddEncoder(self->channel, self->stream, encoder);
    gst_object_unref(encoder);
  }
  // AddBackChannel runs only if the client requires talk and the factory has a launch line. If it
  // fails the request fails, rather than giving the client a stream without its back channel.
  if (WantsBackChannel(factory) &&
      gst_rtsp_onvif_media_factory_has_backchannel_support(
          reinterpret_cast<GstRTSPOnvifMediaFactory*>(factory)) &&
      !AddBackChannel(self, bin)) {
    gst_object_unref(bin);
    return nullptr;
  }
  return bin;
}

// Every media is known to the source, so that a stall can keep it while no client plays it.
void FactoryConfigure(GstRTSPMediaFactory* factory, GstRTSPMedia* media) {
  // The base class goes first, so the media is fully configured before the source can hand it out.
  GST_RTSP_MEDIA_FACTORY_CLASS(sim_factory_parent_class)->configure(factory, media);
  auto* self = reinterpret_cast<SimFactory*>(factory);
  (*self->source)->AddMedia(self->channel, media);
}

void FactoryFinalize(GObject* object) {
  // Deleting a null source is harmless, so a factory that never got one can also be finalized.
  delete reinterpret_cast<SimFactory*>(object)->source;
  G_OBJECT_CLASS(sim_factory_parent_class)->finalize(object);
}

void sim_factory_class_init(SimFactoryClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = FactoryFinalize;
  GST_RTSP_MEDIA_FACTORY_CLASS(klass)->gen_key = FactoryGenKey;
  GST_RTSP_MEDIA_FACTORY_CLASS(klass)->create_element = FactoryCreateElement;
  GST_RTSP_MEDIA_FACTORY_CLASS(klass)->configure = FactoryConfigure;
}
void sim_factory_init(SimFactory* self) {
  self->source = nullptr;
  self->channel = 0;
  self->stream = 0;
}

}  // namespace

GstRTSPServer* NewRtspServer(int chCount) {
  auto* server = static_cast<SimServer*>(g_object_new(sim_server_get_type(), nullptr));
  server->chCount = chCount;
  return GST_RTSP_SERVER(server);
}

GstRTSPMountPoints* NewMountPoints(int chCount) {
  auto* mounts = static_cast<SimMounts*>(g_object_new(sim_mounts_get_type(), nullptr));
  mounts->chCount = chCount;
  return GST_RTSP_MOUNT_POINTS(mounts);
}

GstRTSPMediaFactory* NewStreamFactory(std::shared_ptr<MediaSource> source, int channel, int stream,
                                      bool talk) {
  auto* factory = static_cast<SimFactory*>(g_object_new(sim_factory_get_type(), nullptr));
  // Drops no earlier value: a new factory's source is null, set by sim_factory_init.
  factory->source = new std::shared_ptr<MediaSource>(std::move(source));
  factory->channel = channel;
  factory->stream = stream;
  // Set for all streams; whether a channel can receive talk depends on the launch line below.
  gst_rtsp_media_factory_set_media_gtype(GST_RTSP_MEDIA_FACTORY(factory),
                                         GST_TYPE_RTSP_ONVIF_MEDIA);
  if (talk) {
    gst_rtsp_onvif_media_factory_set_backchannel_launch(
        reinterpret_cast<GstRTSPOnvifMediaFactory*>(factory), kBackChannelLaunch);
  }
  return GST_RTSP_MEDIA_FACTORY(factory);
}

}  // namespace sim
