// The library's two exports, by their undecorated names.

#include <new>

#include "rtsp_client.h"

extern "C" __attribute__((visibility("default"))) IRtspClient* CreateGSR() {
  return new (std::nothrow) norrtsp::RtspClient();
}

extern "C" __attribute__((visibility("default"))) void ReleaseGSR(IRtspClient* client) {
  if (client == nullptr) return;
  norrtsp::RtspClient::Release(static_cast<norrtsp::RtspClient*>(client));
}
