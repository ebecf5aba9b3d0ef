// The video object's one stream: open, close, picture output and the stream
// parameter. Calls into the RTSP client library are made without the stream
// lock wherever they can wait (Start, Stop), so a host call that arrives from
// a library thread meanwhile finds the lock free.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <string>

#include "host/host_call_guard.h"
#include "host/nor_kestrion_object.h"
#include "host/nor_kestrion_video.h"
#include "ipcamx/conn_info.h"
#include "ipcamx/device_capability.h"
#include "media/ipcam_object_callback.h"
#include "media/rtsp_client_loader.h"
#include "media/standard_output.h"
#include "platform/debug_output.h"
#include "platform/text.h"
#include "platform/thread.h"

namespace {

constexpr size_t kCloserStackSize = 64 * 1024;

// Closes finished on threads of their own, still running.
std::mutex g_closersLock;
std::condition_variable g_closersDone;
int g_closers = 0;

void CloserEnded() {
  std::lock_guard<std::mutex> guard(g_closersLock);
  --g_closers;
  g_closersDone.notify_all();
}

// Stops and frees a detached stream. On the stream's own callback thread
// Stop would wait for the very thread that asks: the object is muted and a
// thread of its own finishes the close once this one has unwound.
void FinishClose(RtspClient* client, ipcam_object_callback* callback) {
  if (client == nullptr && callback == nullptr) return;
  if (callback == nullptr || ipcam_object_callback::Dispatching() != callback) {
    CKestrionCore::CloseStreamHolder(client, callback);
    return;
  }
  callback->Mute();
  {
    std::lock_guard<std::mutex> guard(g_closersLock);
    ++g_closers;
  }
  platform::Thread closer;  // detached when it goes out of scope
  const bool started = closer.Start(
      [client, callback] {
        platform::NameCurrentThread("ks-stream-close");
        CKestrionCore::CloseStreamHolder(client, callback);
        CloserEnded();
        return 0u;
      },
      kCloserStackSize);
  if (!started) {
    // Waiting here would wait for this thread; the muted client is left.
    platform::DebugOutputW(">>VARUvuzEzu<< CloseStream no thread to stop the client\n");
    CloserEnded();
  }
}

// The operation lock, unless the caller is a library's callback thread and
// another thread holds it: that thread may be waiting in Stop for this one.
std::unique_lock<std::mutex> TakeOperationLock(std::mutex& lock) {
  if (ipcam_object_callback::Dispatching() == nullptr) return std::unique_lock<std::mutex>(lock);
  return std::unique_lock<std::mutex>(lock, std::try_to_lock);
}

}  // namespace

CNorKestrionVideo::~CNorKestrionVideo() {
  std::lock_guard<std::mutex> op(m_streamOpLock);
  RtspClient* client = nullptr;
  ipcam_object_callback* callback = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(m_streamLock);
    DetachStream(&client, &callback);
    std::memset(m_byDeviceMac, 0, sizeof(m_byDeviceMac));
  }
  FinishClose(client, callback);
}

void CNorKestrionVideo::DetachStream(RtspClient** client, ipcam_object_callback** callback) {
  *client = m_pRtspClient;
  *callback = m_pMediaCallback;
  m_pRtspClient = nullptr;
  m_pMediaCallback = nullptr;
}

void CNorKestrionVideo::SetDeviceMac(const uint8_t* mac) {
  std::lock_guard<std::recursive_mutex> guard(m_streamLock);
  std::memcpy(m_byDeviceMac, mac, sizeof(m_byDeviceMac));
}

bool CNorKestrionVideo::OpenStream(const IPCamXConnInfo& info, const std::string& url,
                                   int32_t camera, int32_t stream) {
  std::unique_lock<std::mutex> op = TakeOperationLock(m_streamOpLock);
  if (!op.owns_lock()) return true;  // as if a start were in flight
  uint8_t mac[kMacSize];
  {
    std::lock_guard<std::recursive_mutex> guard(m_streamLock);
    if (m_pRtspClient != nullptr) return true;  // one stream per connection
    std::memcpy(mac, m_byDeviceMac, sizeof(mac));
  }
  CKestrionCore* core = Core();
  IIPCamXCallbackCtrl* host = m_pRoot != nullptr ? m_pRoot->CallbackCtrl() : nullptr;
  auto callback = std::make_unique<ipcam_object_callback>(stream, camera, mac, host);
  std::string error;
  std::unique_ptr<RtspClient> client = RtspClient::Create(callback.get(), &error);
  if (!client) {
    platform::DebugPrintA("%s\n", error.c_str());
    return false;
  }
  {
    std::lock_guard<std::recursive_mutex> guard(m_streamLock);
    m_pOpening = callback.get();
    m_nOpeningChannel = camera;
    m_bCloseWhenOpened = false;
  }
  callback->SetAudioForwarding(core != nullptr ? static_cast<int32_t>(core->m_dwAudioDelivery) : 0);

  // Option values are read by the library during the call.
  IRtspClient* rtsp = client->client;
  uint8_t enable = 1;
  rtsp->SetOption(ipcamx::kRtspOptionEnable, &enable);
  rtsp->SetOption(ipcamx::kRtspOptionCallback, static_cast<CIPCamXObjectCallback*>(callback.get()));
  uint8_t multiCamera = core != nullptr && core->Capability().num_camera > 1 ? 1 : 0;
  rtsp->SetOption(ipcamx::kRtspOptionMultiCamera, &multiCamera);
  uint32_t hostOption = core != nullptr ? core->m_dwRtspOptionValue : 0;
  if (core != nullptr && core->m_dwRtspOptionFlag != 0) {
    rtsp->SetOption(ipcamx::kRtspOptionHostValue, &hostOption);
  }
  int32_t streamParameter;
  {
    std::lock_guard<std::recursive_mutex> guard(m_streamLock);
    streamParameter = m_nStreamOption;
  }
  const std::string user = platform::FieldText(info.szUserName);
  const std::string password = platform::FieldText(info.szPassword);
  const bool started = rtsp->Start(url.c_str(), user.c_str(), password.c_str(), 1, streamParameter,
                                   0, callback.get(), 10);
  media::WriteStandardOutput(started ? "Start RTSP okay.\n" : "Start RTSP failed.\n");

  RtspClient* closeClient = nullptr;
  ipcam_object_callback* closeCallback = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(m_streamLock);
    // An audio switch made while the client started reaches the new stream too.
    if (core != nullptr) {
      callback->SetAudioForwarding(static_cast<int32_t>(core->m_dwAudioDelivery));
    }
    m_pRtspClient = client.release();
    m_pMediaCallback = callback.release();
    if (started) m_nStreamChannel = camera;
    m_pOpening = nullptr;
    // Its own callback asked for the stop while it started: not lost.
    if (m_bCloseWhenOpened) DetachStream(&closeClient, &closeCallback);
    m_bCloseWhenOpened = false;
  }
  FinishClose(closeClient, closeCallback);
  return true;
}

void CNorKestrionVideo::CloseWhileOpening(bool all, int32_t channel) {
  std::lock_guard<std::recursive_mutex> guard(m_streamLock);
  if (m_pOpening == nullptr || ipcam_object_callback::Dispatching() != m_pOpening) return;
  if (!all && m_nOpeningChannel != channel) return;
  m_pOpening->Mute();
  m_bCloseWhenOpened = true;
}

bool CNorKestrionVideo::CloseStream(int32_t channel) {
  std::unique_lock<std::mutex> op = TakeOperationLock(m_streamOpLock);
  if (!op.owns_lock()) {  // another thread is opening or closing
    CloseWhileOpening(false, channel);
    return true;
  }
  RtspClient* client = nullptr;
  ipcam_object_callback* callback = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(m_streamLock);
    if (m_pRtspClient == nullptr || m_nStreamChannel != channel) return true;
    DetachStream(&client, &callback);
  }
  FinishClose(client, callback);
  return true;
}

// One stream per connection: whatever camera it shows, it is closed.
bool CNorKestrionVideo::CloseAllStreams() {
  std::unique_lock<std::mutex> op = TakeOperationLock(m_streamOpLock);
  if (!op.owns_lock()) {
    CloseWhileOpening(true, 0);
    return true;
  }
  RtspClient* client = nullptr;
  ipcam_object_callback* callback = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(m_streamLock);
    DetachStream(&client, &callback);
  }
  FinishClose(client, callback);
  return true;
}

bool CNorKestrionVideo::WaitForDeferredCloses(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> guard(g_closersLock);
  return g_closersDone.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                [] { return g_closers == 0; });
}

bool CNorKestrionVideo::GetStream(uint8_t start, int32_t channel, int32_t) {
  return GuardHostCall(m_pRoot, true, [&] {
    platform::DebugPrintW(">>KestrionIPCam<< CNorKestrionVideo::GetStream index(%d) bStart(%d)\n",
                          channel, static_cast<int>(start));
    if (start != 0) {
      if (CKestrionCore* core = Core()) core->StartVideoStreaming(channel);
    } else {
      CloseStream(channel);
    }
    return true;
  });
}

bool CNorKestrionVideo::SetPictureOutput(uint8_t on, int32_t channel, int32_t) {
  return GuardHostCall(m_pRoot, true, [&] {
    std::lock_guard<std::recursive_mutex> guard(m_streamLock);
    if (m_pRtspClient != nullptr && m_pMediaCallback != nullptr && m_nStreamChannel == channel) {
      CKestrionCore::StreamPictureOutput(m_pRtspClient, m_pMediaCallback, on != 0);
    }
    return true;
  });
}

bool CNorKestrionVideo::SetStreamParameter(int32_t value) {
  std::lock_guard<std::recursive_mutex> guard(m_streamLock);
  m_nStreamOption = value;
  if (m_pRtspClient != nullptr) {
    CKestrionCore::StreamSetOption(m_pRtspClient, kStreamOptionNumber, &m_nStreamOption);
  }
  return true;
}

bool CNorKestrionVideo::SetStreamOption(int32_t, int32_t selector, int32_t value, int32_t) {
  return GuardHostCall(m_pRoot, false, [&] { return selector == 0 && SetStreamParameter(value); });
}
