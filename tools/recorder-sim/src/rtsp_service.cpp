/*
 * Serves the recorder's RTSP connections through a GStreamer server that lives on a shared loop
 * thread. Public calls take the runtime pointer under mutex_, release the lock, and then post or
 * run their work on that thread, where the server, held media and timers are touched without a
 * lock. The server is created by the first adopted connection and dismantled by Stop, after which
 * new connections are closed at once. Stalls are kept in the core's RtspStalls; this class adds an
 * extra prepare to the media of stalled channels so that they survive without clients.
 */
#include "rtsp_service.h"

#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>

#include "gst_runtime.h"
#include "media_source.h"
#include "rtsp_path.h"
#include "rtsp_types.h"

namespace sim {
namespace {

// Returning TRUE keeps the watch installed for the next expired session.
gboolean CleanupSessions(GstRTSPSessionPool* pool, gpointer) {
  gst_rtsp_session_pool_cleanup(pool);
  return TRUE;
}

GstRTSPFilterResult RemoveAll(GstRTSPServer*, GstRTSPClient*, gpointer) {
  return GST_RTSP_FILTER_REMOVE;
}

GstRTSPFilterResult RemoveSession(GstRTSPSessionPool*, GstRTSPSession*, gpointer) {
  return GST_RTSP_FILTER_REMOVE;
}

// Passed through the GStreamer filter callbacks as user data; matched is scratch space for one
// client or session, count adds up over the whole walk.
struct SessionFilter {
  const std::vector<std::string>* paths;  // null: every client
  bool matched = false;
  int count = 0;  // dropped, or counted
};

// Only ever sets matched, so the caller resets it before each client or session. It also needs
// paths to be non-null. KEEP leaves the media in its session, since this is just a lookup.
GstRTSPFilterResult MatchMedia(GstRTSPSession*, GstRTSPSessionMedia* media, gpointer data) {
  auto* filter = static_cast<SessionFilter*>(data);
  for (const std::string& path : *filter->paths) {
    gint matched = 0;
    if (gst_rtsp_session_media_matches(media, path.c_str(), &matched)) filter->matched = true;
  }
  return GST_RTSP_FILTER_KEEP;
}

GstRTSPFilterResult MatchSession(GstRTSPClient*, GstRTSPSession* session, gpointer data) {
  gst_rtsp_session_filter(session, MatchMedia, data);
  return GST_RTSP_FILTER_KEEP;
}

// Looks at all sessions of the client. One matching media is enough to close the whole connection,
// including other channels it plays.
GstRTSPFilterResult DropMatching(GstRTSPServer*, GstRTSPClient* client, gpointer data) {
  auto* filter = static_cast<SessionFilter*>(data);
  filter->matched = filter->paths == nullptr;
  if (!filter->matched) gst_rtsp_client_session_filter(client, MatchSession, data);
  if (!filter->matched) return GST_RTSP_FILTER_KEEP;
  ++filter->count;
  return GST_RTSP_FILTER_REMOVE;
}

// A session counts once for the channel, even when it has set up both the main and the sub stream.
GstRTSPFilterResult CountMatching(GstRTSPSessionPool*, GstRTSPSession* session, gpointer data) {
  auto* filter = static_cast<SessionFilter*>(data);
  filter->matched = false;
  gst_rtsp_session_filter(session, MatchMedia, data);
  if (filter->matched) ++filter->count;
  return GST_RTSP_FILTER_KEEP;
}

// Lists both streams even if the model lacks one; nothing is mounted at that path, so it matches
// no media.
std::vector<std::string> ChannelPaths(const Model& model, int channel) {
  const ChannelModel& c = model.channels[static_cast<size_t>(channel)];
  std::vector<std::string> paths;
  for (int s = 0; s < 2; ++s) paths.push_back(MountPath(c.ip, c.number, s));
  return paths;
}

}  // namespace

RtspService::RtspService(RecorderCore& core)
    : core_(core), source_(std::make_shared<MediaSource>(core)) {}

RtspService::~RtspService() {
  Stop();
}

// Owns fd from the first line: it is closed here on every path that does not turn it into a
// GSocket.
void RtspService::Adopt(int fd, const std::string& peerIp, int peerPort, std::string alreadyRead) {
  std::shared_ptr<GstRuntime> runtime;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) {
      ::close(fd);
      return;
    }
    // Acquired under the lock, so two first connections cannot both acquire a runtime.
    if (!runtime_) runtime_ = GstRuntime::Acquire();
    runtime = runtime_;
  }
  runtime->Post([this, fd, peerIp, peerPort, initial = std::move(alreadyRead)] {
    // Checked on the loop thread, where server_ is used without a lock.
    if (server_ == nullptr) CreateServer();
    GError* error = nullptr;
    GSocket* socket = g_socket_new_from_fd(fd, &error);
    if (socket == nullptr) {
      if (error != nullptr) g_error_free(error);
      ::close(fd);
      return;
    }
    // The server takes the socket, also when it fails.
    gst_rtsp_server_transfer_connection(server_, socket, peerIp.c_str(), peerPort,
                                        initial.empty() ? nullptr : initial.c_str());
    core_.Verbose("RTSP connection from " + peerIp + ":" + std::to_string(peerPort));
  });
}

// Must run on the loop thread, as the session watch is attached to that thread's default context.
void RtspService::CreateServer() {
  const Model& model = core_.model;
  server_ = NewRtspServer(model.chCount());
  GstRTSPMountPoints* mounts = NewMountPoints(model.chCount());
  gst_rtsp_server_set_mount_points(server_, mounts);

  GstRTSPAuth* auth = gst_rtsp_auth_new();
  // The role name ties the login to the factories: it has to equal the one given to
  // gst_rtsp_media_factory_add_role below, or logged-in clients are denied access.
  GstRTSPToken* token =
      gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "user", nullptr);
  if (core_.options.auth == AuthScheme::kDigest) {
    gst_rtsp_auth_set_supported_methods(auth, GST_RTSP_AUTH_DIGEST);
    gst_rtsp_auth_add_digest(auth, core_.options.user.c_str(), core_.options.password.c_str(),
                             token);
  } else {
    gchar* basic =
        gst_rtsp_auth_make_basic(core_.options.user.c_str(), core_.options.password.c_str());
    gst_rtsp_auth_add_basic(auth, basic, token);
    g_free(basic);
  }
  // The auth object keeps its own reference to the token.
  gst_rtsp_token_unref(token);
  gst_rtsp_server_set_auth(server_, auth);
  g_object_unref(auth);

  for (size_t i = 0; i < model.channels.size(); ++i) {
    const ChannelModel& c = model.channels[i];
    for (int s = 0; s < 2; ++s) {
      if (!model.hasStream[s]) continue;
      const bool talk = std::any_of(c.ability.begin(), c.ability.end(), [](const std::string& a) {
        return a == "talkfull" || a == "talkhalf";
      });
      GstRTSPMediaFactory* factory = NewStreamFactory(source_, static_cast<int>(i), s, talk);
      // Clients that ask for the same stream share one media, as long as the factory gives them
      // the same key.
      gst_rtsp_media_factory_set_shared(factory, TRUE);
      // Leaves out the TCP transport, so a client that asks for interleaved media is refused at
      // SETUP.
      if (core_.options.rtspUdpOnly) {
        gst_rtsp_media_factory_set_protocols(factory, GST_RTSP_LOWER_TRANS_UDP);
      }
      gst_rtsp_media_factory_add_role(factory, "user", GST_RTSP_PERM_MEDIA_FACTORY_ACCESS,
                                      G_TYPE_BOOLEAN, TRUE, GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT,
                                      G_TYPE_BOOLEAN, TRUE, nullptr);
      const std::string path = MountPath(c.ip, c.number, s);
      // The mount points take over the factory reference, so it is not released here; the path is
      // remembered for Teardown.
      gst_rtsp_mount_points_add_factory(mounts, path.c_str(), factory);
      mounts_.push_back(path);
    }
  }
  g_object_unref(mounts);

  GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(server_);
  sessionWatch_ = gst_rtsp_session_pool_create_watch(pool);
  g_source_set_callback(sessionWatch_, G_SOURCE_FUNC(CleanupSessions), nullptr, nullptr);
  g_source_attach(sessionWatch_, g_main_context_get_thread_default());
  g_object_unref(pool);
}

// Runs after Stop has cleared the stalls, which is why ReleaseUnstalledMedia lets go of all held
// media here. Clients go before sessions, and both before the server. Without a server only the
// timers and held media need clearing.
void RtspService::Teardown() {
  for (GSource* timer : stallTimers_) {
    g_source_destroy(timer);
    g_source_unref(timer);
  }
  stallTimers_.clear();
  ReleaseUnstalledMedia();
  if (server_ == nullptr) return;
  gst_rtsp_server_client_filter(server_, RemoveAll, nullptr);
  GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(server_);
  gst_rtsp_session_pool_filter(pool, RemoveSession, nullptr);
  g_object_unref(pool);
  GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server_);
  // Each factory holds a reference to source_, which removing it from the mount points helps to
  // release.
  for (const std::string& path : mounts_)
    gst_rtsp_mount_points_remove_factory(mounts, path.c_str());
  g_object_unref(mounts);
  mounts_.clear();
  // Destroying detaches the watch from the loop; the unref drops the reference from its creation.
  g_source_destroy(sessionWatch_);
  g_source_unref(sessionWatch_);
  sessionWatch_ = nullptr;
  g_object_unref(server_);
  server_ = nullptr;
}

void RtspService::ForceKeyFrame(int channel, int stream) {
  source_->ForceKeyFrame(channel, stream);
}

int RtspService::DropClients(int channel) {
  std::shared_ptr<GstRuntime> runtime;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_ || !runtime_) return 0;
    runtime = runtime_;
  }
  std::vector<std::string> paths;
  if (channel >= 0) paths = ChannelPaths(core_.model, channel);
  // The filter and paths live on this stack and count is read afterwards, so the lambda must have
  // finished when Run returns.
  SessionFilter filter{channel >= 0 ? &paths : nullptr};
  runtime->Run([&] {
    if (server_ != nullptr) gst_rtsp_server_client_filter(server_, DropMatching, &filter);
  });
  return filter.count;
}

// Walks the session pool once per channel. Without a running server every count is 0.
std::vector<int> RtspService::SessionsPerChannel() {
  const int channels = static_cast<int>(core_.model.channels.size());
  std::vector<int> counts(static_cast<size_t>(channels), 0);
  std::shared_ptr<GstRuntime> runtime;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_ || !runtime_) return counts;
    runtime = runtime_;
  }
  runtime->Run([&] {
    if (server_ == nullptr) return;
    GstRTSPSessionPool* pool = gst_rtsp_server_get_session_pool(server_);
    for (int channel = 0; channel < channels; ++channel) {
      const std::vector<std::string> paths = ChannelPaths(core_.model, channel);
      SessionFilter filter{&paths};
      gst_rtsp_session_pool_filter(pool, CountMatching, &filter);
      counts[static_cast<size_t>(channel)] = filter.count;
    }
    g_object_unref(pool);
  });
  return counts;
}

void RtspService::Stall(int channel, std::optional<std::chrono::milliseconds> duration) {
  // Set before the runtime check, so that a stall ordered before the first connection also applies
  // to streams built later.
  core_.rtspStalls->Set(channel, duration);
  std::shared_ptr<GstRuntime> runtime;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_ || !runtime_) return;  // no media yet
    runtime = runtime_;
  }
  runtime->Run([this, duration] {
    // Released first, so that only media of channels stalled now stay held; the second call then
    // adds those not held yet.
    ReleaseUnstalledMedia();  // a shorter stall that replaced a longer one
    HoldStalledMedia();
    // An open-ended stall needs no timer. Otherwise the timer runs one millisecond longer than the
    // stall, 5001 for 5000, so that the deadline has passed when it fires.
    if (!duration) return;
    // Held media is let go when the stall has run out; the streams resume on their own.
    GSource* timer = g_timeout_source_new(static_cast<guint>(duration->count()) + 1);
    g_source_set_callback(timer, OnStallExpired, this, nullptr);
    g_source_attach(timer, g_main_context_get_thread_default());
    // Keeps the reference from creation; OnStallExpired or Teardown drops it.
    stallTimers_.push_back(timer);
  });
}

// Timers of the ended stall may stay pending. They do no harm, because on firing they release only
// what is not stalled at that moment.
void RtspService::EndStall(int channel) {
  core_.rtspStalls->Clear(channel);
  std::shared_ptr<GstRuntime> runtime;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_ || !runtime_) return;
    runtime = runtime_;
  }
  runtime->Run([this] { ReleaseUnstalledMedia(); });
}

// Takes the timer out of the list before dropping its reference, so Teardown cannot release it
// twice. If a newer stall has replaced this one, the media stays held until that one ends.
gboolean RtspService::OnStallExpired(gpointer data) {
  auto* self = static_cast<RtspService*>(data);
  GSource* current = g_main_current_source();
  auto& timers = self->stallTimers_;
  timers.erase(std::remove(timers.begin(), timers.end(), current), timers.end());
  g_source_unref(current);
  self->ReleaseUnstalledMedia();
  return G_SOURCE_REMOVE;
}

void RtspService::HoldStalledMedia() {
  for (int channel = 0; channel < static_cast<int>(core_.model.channels.size()); ++channel) {
    if (!core_.rtspStalls->Stalled(channel)) continue;
    // The media come with a reference each, which is either kept in heldMedia_ or dropped in the
    // else branch.
    for (GstRTSPMedia* media : source_->PreparedMedia(channel)) {
      // One extra prepare per media is enough; a second would need a second unprepare.
      const bool held = std::any_of(heldMedia_.begin(), heldMedia_.end(),
                                    [media](const auto& h) { return h.second == media; });
      // A prepared media only counts one more user here; nothing waits. One that began to
      // unprepare meanwhile refuses.
      if (!held && gst_rtsp_media_prepare(media, nullptr)) {
        heldMedia_.emplace_back(channel, media);
      } else {
        g_object_unref(media);
      }
    }
  }
}

void RtspService::ReleaseUnstalledMedia() {
  for (auto it = heldMedia_.begin(); it != heldMedia_.end();) {
    if (core_.rtspStalls->Stalled(it->first)) {
      ++it;
      continue;
    }
    // Undoes the prepare from HoldStalledMedia. The media shuts down here if no client uses it, so
    // the reference has to last until after this call.
    gst_rtsp_media_unprepare(it->second);
    g_object_unref(it->second);
    it = heldMedia_.erase(it);
  }
}

int RtspService::LiveStreams() {
  return source_->LiveEncoders();
}

// Only the first call does the work. The flag is set and the runtime moved out under the lock, so
// later calls from other threads find nothing to run on; the teardown itself runs without the
// lock.
void RtspService::Stop() {
  std::shared_ptr<GstRuntime> runtime;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
    runtime = std::move(runtime_);
  }
  // A recorder that stops ends its stalls; a media waiting for its first buffer gets it.
  core_.rtspStalls->Clear(-1);
  if (runtime) {
    runtime->Run([this] { Teardown(); });
    runtime->Run([] {});  // lets what the teardown queued run first
  }
  // Factories and talk counters share source_ and can outlive this service.
  source_->Detach();
}

// Without a service the stall is still stored in the core, where a service started later reads it.
void StallRtspChannel(RecorderCore& core, int channel,
                      std::optional<std::chrono::milliseconds> duration) {
  if (RtspService* rtsp = core.rtsp.load()) {
    rtsp->Stall(channel, duration);
  } else {
    core.rtspStalls->Set(channel, duration);
  }
}

void EndRtspChannelStall(RecorderCore& core, int channel) {
  if (RtspService* rtsp = core.rtsp.load()) {
    rtsp->EndStall(channel);
  } else {
    core.rtspStalls->Clear(channel);
  }
}

}  // namespace sim
