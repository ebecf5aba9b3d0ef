#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "api_dispatcher.h"
#include "api_server.h"
#include "connection_threads.h"
#include "control_api.h"
#include "json_text.h"
#include "recorder_core.h"
#include "recorder_sim/recorder_sim.h"
#include "replay_answers.h"
#include "rtsp_service.h"
#include "socket_stream.h"
#include "tcp_listener.h"

namespace sim {
namespace {

constexpr std::chrono::seconds kIoTimeout{10};
constexpr size_t kFirstLineLimit = 8192;

// Reads until the first line is complete; empty when the client sends nothing in time.
std::string ReadFirstLine(int fd) {
  std::string data;
  char buf[2048];
  while (data.find("\r\n") == std::string::npos && data.size() < kFirstLineLimit) {
    pollfd p{fd, POLLIN, 0};
    const int ready =
        ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kIoTimeout).count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return {};
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return {};
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

bool IsRtspRequest(const std::string& data) {
  const std::string line = data.substr(0, data.find("\r\n"));
  return line.size() > 9 && (line.compare(line.size() - 9, 9, " RTSP/1.0") == 0 ||
                             line.compare(line.size() - 9, 9, " RTSP/2.0") == 0);
}

}  // namespace

class Recorder::Impl {
 public:
  Impl(RecorderOptions o, std::shared_ptr<Replay> replay)
      : options(std::move(o)),
        core(std::make_unique<RecorderCore>(
            options, replay ? replay->model : LoadModel(options.model, options.modelsDir))),
        dispatcher(std::make_unique<ApiDispatcher>(*core)),
        server(std::make_unique<ApiServer>(
            [this](const httplib::Request& req, httplib::Response& res) {
              dispatcher->Handle(req, res);
            })) {
    core->replay = std::move(replay);
  }

  void Start();
  void Stop();
  void ServeHttp(int fd, const std::string& ip, int port);

  const RecorderOptions options;
  const std::unique_ptr<RecorderCore> core;
  const std::unique_ptr<ApiDispatcher> dispatcher;
  const std::unique_ptr<ApiServer> server;
  std::unique_ptr<RtspService> rtsp;
  std::unique_ptr<ConnectionThreads> connections;
  std::unique_ptr<TcpListener> listener;
  bool running = false;
};

void Recorder::Impl::Start() {
  if (running) return;
  uint16_t httpPort = 0, rtspPort = 0;
  // A restart keeps the ports the first start got.
  const int httpFd =
      ListenLoopback(core->httpPort != 0 ? core->httpPort.load() : options.httpPort, httpPort);
  int rtspFd = -1;
  try {
    rtspFd =
        ListenLoopback(core->rtspPort != 0 ? core->rtspPort.load() : options.rtspPort, rtspPort);
  } catch (...) {
    ::close(httpFd);
    throw;
  }
  core->httpPort = httpPort;
  core->rtspPort = rtspPort;
  {
    std::lock_guard<std::mutex> lock(core->mutex);
    core->stopping = false;
  }
  rtsp = std::make_unique<RtspService>(*core);
  core->rtsp = rtsp.get();
  connections = std::make_unique<ConnectionThreads>();
  listener = std::make_unique<TcpListener>();
  listener->Add(httpFd, [this](int fd, const std::string& ip, int port) {
    connections->Spawn(fd, [this, ip, port](int client) { ServeHttp(client, ip, port); });
  });
  listener->Add(rtspFd, [this](int fd, const std::string& ip, int port) {
    rtsp->Adopt(fd, ip, port, std::string());
  });
  listener->Start();
  running = true;
  core->Verbose("model " + core->model.name + " listening, RTSP on " + std::to_string(rtspPort));
}

void Recorder::Impl::ServeHttp(int fd, const std::string& ip, int port) {
  std::string first = ReadFirstLine(fd);
  if (first.empty()) return;
  if (IsRtspRequest(first)) {
    const int handed = ::dup(fd);
    if (handed >= 0) rtsp->Adopt(handed, ip, port, std::move(first));
    return;
  }
  SocketStream stream(fd, ip, port, std::move(first), kIoTimeout);
  server->ServeConnection(stream);
  if (stream.resetRequested()) ArmReset(fd);
}

void Recorder::Impl::Stop() {
  if (!running) return;
  {
    std::lock_guard<std::mutex> lock(core->mutex);
    core->stopping = true;
    core->changed.notify_all();
  }
  listener->Stop();
  connections->Stop();
  rtsp->Stop();
  core->rtsp = nullptr;
  listener.reset();
  connections.reset();
  rtsp.reset();
  running = false;
}

namespace {

// A replay logs in with the scheme the capture saw.
RecorderOptions WithReplay(RecorderOptions options, const std::shared_ptr<Replay>& replay) {
  if (replay && replay->answers->scheme()) options.auth = *replay->answers->scheme();
  return options;
}

}  // namespace

Recorder::Recorder(RecorderOptions options) {
  std::shared_ptr<Replay> replay = LoadReplay(options);
  impl_ = std::make_unique<Impl>(WithReplay(std::move(options), replay), replay);
}

Recorder::~Recorder() {
  Stop();
}

void Recorder::Start() {
  impl_->Start();
}
void Recorder::Stop() {
  impl_->Stop();
}
bool Recorder::running() const {
  return impl_->running;
}
uint16_t Recorder::httpPort() const {
  return impl_->core->httpPort;
}
uint16_t Recorder::rtspPort() const {
  return impl_->core->rtspPort;
}
std::string Recorder::modelName() const {
  return impl_->core->model.name;
}

std::vector<std::string> Recorder::channelKeys() const {
  std::vector<std::string> keys;
  for (const ChannelModel& c : impl_->core->model.channels) keys.push_back(c.key);
  return keys;
}

bool Recorder::SetChannelState(const std::string& channel, const ChannelChange& change) {
  return impl_->core->SetChannelState(channel, change);
}
bool Recorder::SetInputState(int input, bool active) {
  return impl_->core->SetInputState(input, active);
}
bool Recorder::SetOutputState(int output, bool active) {
  return impl_->core->SetOutputState(output, active);
}
void Recorder::SetPlaybackState(bool active) {
  impl_->core->SetPlaybackState(active);
}

int Recorder::ExpireSessions(const std::string& token) {
  return impl_->core->sessions.Expire(token);
}
int Recorder::DropSessions(const std::string& token) {
  return impl_->core->sessions.Drop(token);
}
int Recorder::liveSessions() const {
  return impl_->core->sessions.LiveCount();
}
void Recorder::SetSessionTimeout(std::chrono::milliseconds timeout) {
  impl_->core->sessions.SetTimeout(timeout);
}
void Recorder::SetSessionLimit(int limit) {
  impl_->core->sessions.SetLimit(limit);
}

void Recorder::SetEventHold(std::chrono::milliseconds hold) {
  std::lock_guard<std::mutex> lock(impl_->core->mutex);
  impl_->core->eventHold = hold;
}

void Recorder::SetFirstLogin(bool firstLogin) {
  std::lock_guard<std::mutex> lock(impl_->core->mutex);
  impl_->core->state.firstLogin = firstLogin;
}

void Recorder::AddFault(Fault fault) {
  impl_->core->faults.Add(std::move(fault));
  impl_->core->NotifyAll();
}

void Recorder::ClearFaults() {
  impl_->core->faults.Clear();
  impl_->core->NotifyAll();
}

bool Recorder::FaultPending(const std::string& path) const {
  return impl_->core->faults.Active(path);
}

std::vector<LoggedRequest> Recorder::requestLog() const {
  return impl_->core->log.Entries();
}
void Recorder::ClearRequestLog() {
  impl_->core->log.Clear();
}

std::vector<PtzCommand> Recorder::ptzLog() const {
  std::lock_guard<std::mutex> lock(impl_->core->mutex);
  return impl_->core->state.ptzLog;
}

int Recorder::forcedKeyFrames(const std::string& channel, int stream) const {
  const int index = impl_->core->ChannelIndex(channel);
  if (index < 0 || stream < 0 || stream > 1) return 0;
  std::lock_guard<std::mutex> lock(impl_->core->mutex);
  return impl_->core->state.channels[static_cast<size_t>(index)].forcedKeyFrames[stream];
}

uint64_t Recorder::talkBytes(const std::string& channel) const {
  const int index = impl_->core->ChannelIndex(channel);
  if (index < 0) return 0;
  std::lock_guard<std::mutex> lock(impl_->core->mutex);
  return impl_->core->state.channels[static_cast<size_t>(index)].talkBytes;
}

void Recorder::SetRtpExtension(std::optional<RtpExtension> extension) {
  impl_->core->rtpExtension->Set(std::move(extension));
}

int Recorder::DropRtspClients(const std::string& channel) {
  const int index = channel.empty() ? -1 : impl_->core->ChannelIndex(channel);
  if (!channel.empty() && index < 0) return -1;
  RtspService* rtsp = impl_->core->rtsp.load();
  return rtsp != nullptr ? rtsp->DropClients(index) : 0;
}

bool Recorder::StallRtsp(const std::string& channel,
                         std::optional<std::chrono::milliseconds> duration) {
  const int index = channel.empty() ? -1 : impl_->core->ChannelIndex(channel);
  if (!channel.empty() && index < 0) return false;
  StallRtspChannel(*impl_->core, index, duration);
  return true;
}

bool Recorder::EndRtspStall(const std::string& channel) {
  const int index = channel.empty() ? -1 : impl_->core->ChannelIndex(channel);
  if (!channel.empty() && index < 0) return false;
  EndRtspChannelStall(*impl_->core, index);
  return true;
}

bool Recorder::WaitHeldEventPolls(int count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(impl_->core->mutex);
  return impl_->core->changed.wait_for(lock, timeout,
                                       [&] { return impl_->core->heldPolls >= count; });
}

int Recorder::liveStreams() const {
  RtspService* rtsp = impl_->core->rtsp.load();
  return rtsp != nullptr ? rtsp->LiveStreams() : 0;
}

std::string Recorder::StateJson() const {
  return WriteJson(StateView(*impl_->core));
}

}  // namespace sim
