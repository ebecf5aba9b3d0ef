// The connection's side of live video: the stream start, and the calls the
// host objects make on the open stream's client and callback object.
#include <cstring>
#include <string>

#include "core/kestrion_core.h"
#include "host/nor_kestrion_object.h"
#include "host/nor_kestrion_video.h"
#include "ipcamx/device_capability.h"
#include "media/ipcam_object_callback.h"
#include "media/rtsp_client_loader.h"
#include "media/rtsp_url.h"
#include "platform/debug_output.h"

bool CKestrionCore::StartVideoStreaming(int32_t camera) {
  const std::string token(m_szProfileToken, strnlen(m_szProfileToken, sizeof(m_szProfileToken)));
  const RtspUrlFacts facts = RtspFacts();
  const std::string url = MakeRtspUrl(token, facts);
  const int32_t stream = StreamDigitOf(token);

  ReportStreamStartVideoLoss();
  platform::DebugOutputW(platform::Format(
      ">>VARuvuzEzu<< StartVideoStreaming ProfileToken(%s) m_ipcam_index(%d) RTSPUrl(%s)\n",
      token.c_str(), m_ipcam_index.load(), url.c_str()));
  platform::DebugOutputW(
      platform::Format(">>NorVARUvuzEzu<< StartVideoStreaming m_ulRTSPFormat(%d) m_ulRtspPort(%d) "
                       "m_conn_info.wCmdPort(%d)\n",
                       static_cast<int>(m_ulRTSPFormat), static_cast<int>(m_ulRtspPort),
                       static_cast<int>(m_conn_info.wCmdPort)));

  // A released connection opens nothing more.
  CNorKestrionVideo* video = m_pMainObj != nullptr ? m_pMainObj->Video() : nullptr;
  if (video == nullptr || m_bReleaseCore != 0) return true;
  video->SetDeviceMac(Capability().byMacAddress);
  const IPCamXConnInfo info = m_conn_info;
  video->OpenStream(info, url, camera, stream);
  if (m_nPictureMode != 0) video->SetPictureOutput(1, camera, 0);
  return true;
}

// Takes ownership of both objects, either of which may be null. Stop has to run while the client's
// library is still loaded, and the callback goes last because the library may call it until the
// client is released.
bool CKestrionCore::CloseStreamHolder(RtspClient* client, ipcam_object_callback* callback) {
  if (client != nullptr && client->client != nullptr) client->client->Stop();
  delete client;  // ReleaseGSR, then the library is unloaded
  if (callback != nullptr) ipcam_object_callback::Destroy(callback);
  return true;
}

// Turning output on needs both sides: the client is told to produce pictures and the callback to
// let them through. Turning it off only closes the callback's gate, and the client gets no call.
bool CKestrionCore::StreamPictureOutput(RtspClient* client, ipcam_object_callback* callback,
                                        bool on) {
  if (client == nullptr || client->client == nullptr || callback == nullptr) return false;
  if (on) {
    client->client->PictureOn();
    client->client->SetFlag(0);
  }
  callback->SetPictureOutput(on);
  return true;
}

bool CKestrionCore::StreamSetFlag(RtspClient* client, int32_t flag) {
  if (client == nullptr || client->client == nullptr) return false;
  client->client->SetFlag(flag);
  return true;
}

bool CKestrionCore::StreamSetOption(RtspClient* client, int32_t option, void* value) {
  if (client == nullptr || client->client == nullptr) return false;
  client->client->SetOption(option, value);
  return true;
}

// Touches only the callback, not the client. OnAudio tests the value against 0, so any nonzero
// number forwards audio.
bool CKestrionCore::StreamAudioForwarding(ipcam_object_callback* callback, int32_t on) {
  if (callback == nullptr) return false;
  callback->SetAudioForwarding(on);
  return true;
}
