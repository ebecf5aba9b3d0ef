/*
 * Collects the host's settings under mutex_ and turns them into one StreamReceiver. What is set
 * before Start is stored and applied to the new receiver. Later changes to pictures, decoded audio
 * and extensions reach a running receiver at once, while the callback and the host option are read
 * when Start runs. Begin and End are called with mutex_ released.
 */
#include "rtsp_client.h"

#include <strings.h>

#include "stream_receiver.h"

namespace norrtsp {

RtspClient::~RtspClient() {
  Stop();
}

void RtspClient::Release(RtspClient* client) {
  delete client;
}

bool RtspClient::Start(const char* url, const char* user, const char* password, int32_t,
                       int32_t streamParameter, int32_t, CIPCamXObjectCallback* callback,
                       int32_t receiveTimeoutSeconds) {
  try {
    if (url == nullptr || strncasecmp(url, "rtsp://", 7) != 0) return false;
    SessionSettings settings;
    settings.url = url;
    settings.user = user != nullptr ? user : "";
    settings.password = password != nullptr ? password : "";
    // Accepts 1 to 3600 seconds; 0, -5 or 4000 falls back to 10 seconds, stored as 10000 ms.
    settings.receiveTimeoutMs = (receiveTimeoutSeconds > 0 && receiveTimeoutSeconds <= 3600
                                     ? static_cast<unsigned>(receiveTimeoutSeconds)
                                     : kDefaultReceiveTimeoutSeconds) *
                                1000u;
    std::shared_ptr<StreamReceiver> session;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (started_) return false;
      if (callback == nullptr) callback = callback_;
      if (callback == nullptr) return false;
      if (hostOptionSet_) {
        // UDP wins when both bits are set: a value of 3 gives udpOnly true and tcpOnly false.
        settings.udpOnly = (hostOption_ & kHostOptionUdpOnly) != 0;
        settings.tcpOnly = !settings.udpOnly && (hostOption_ & kHostOptionTcpOnly) != 0;
      }
      streamParameter_ = streamParameter;
      session = std::make_shared<StreamReceiver>(std::move(settings), callback);
      session->SetExtensions(extensions_);
      session->SetPictures(pictures_);
      session->SetAudioDecoded(audioDecoded_);
      started_ = true;
      session_ = session;
    }
    // The local pointer keeps the receiver alive if a concurrent Stop empties session_ meanwhile.
    return session->Begin();
  } catch (...) {
    return false;
  }
}

void RtspClient::PictureOn() {
  std::lock_guard<std::mutex> lock(mutex_);
  pictures_ = true;
  if (session_) session_->SetPictures(true);
}

// Moving session_ out under the lock lets one caller reach End; a repeated Stop finds null and
// does nothing.
void RtspClient::Stop() {
  std::shared_ptr<StreamReceiver> session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    session = std::move(session_);
  }
  if (session) session->End();
}

void RtspClient::SetFlag(int32_t flag) {
  std::lock_guard<std::mutex> lock(mutex_);
  audioDecoded_ = flag != 0;
  if (session_) session_->SetAudioDecoded(audioDecoded_);
}

// For the callback option value is the pointer itself, and null clears it. The other options read
// through value and ignore null.
void RtspClient::SetOption(int32_t option, void* value) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (option) {
    case ipcamx::kRtspOptionCallback:
      callback_ = static_cast<CIPCamXObjectCallback*>(value);
      return;
    case ipcamx::kRtspOptionEnable:
      if (value == nullptr) return;
      extensions_ = *static_cast<const uint8_t*>(value) != 0;
      if (session_) session_->SetExtensions(extensions_);
      return;
    case ipcamx::kRtspOptionMultiCamera:
      if (value != nullptr) multiCamera_ = *static_cast<const uint8_t*>(value) != 0;
      return;
    case ipcamx::kRtspOptionHostValue:
      if (value == nullptr) return;
      hostOption_ = *static_cast<const uint32_t*>(value);
      hostOptionSet_ = true;
      return;
    case ipcamx::kRtspOptionStreamParam:
      if (value != nullptr) streamParameter_ = *static_cast<const int32_t*>(value);
      return;
    default:
      return;
  }
}

}  // namespace norrtsp
