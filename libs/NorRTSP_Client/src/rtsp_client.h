#pragma once

// The library's IRtspClient: settings given through SetOption and SetFlag,
// then one StreamReceiver for the one Start of the client.

#include <cstdint>
#include <memory>
#include <mutex>

#include "ipcamx/rtsp_client.h"

namespace norrtsp {

class StreamReceiver;

class RtspClient final : public IRtspClient {
 public:
  RtspClient() = default;
  RtspClient(const RtspClient&) = delete;
  RtspClient& operator=(const RtspClient&) = delete;

  static void Release(RtspClient* client);  // stops, then frees

  void Reserved0() override {}
  bool Start(const char* url, const char* user, const char* password, int32_t one,
             int32_t streamParameter, int32_t zero, CIPCamXObjectCallback* callback,
             int32_t receiveTimeoutSeconds) override;
  void PictureOn() override;
  void Stop() override;
  void SetFlag(int32_t flag) override;
  void SetOption(int32_t option, void* value) override;

  // The host's option value (option 8): bit 0 UDP only, bit 1 TCP only; bits
  // 16 to 31 once named a jitter-buffer latency and are accepted and unused.
  static constexpr uint32_t kHostOptionUdpOnly = 1u << 0;
  static constexpr uint32_t kHostOptionTcpOnly = 1u << 1;
  static constexpr unsigned kDefaultReceiveTimeoutSeconds = 10;

 private:
  ~RtspClient();

  std::mutex mutex_;
  std::shared_ptr<StreamReceiver> session_;
  bool started_ = false;
  CIPCamXObjectCallback* callback_ = nullptr;  // option 2
  bool extensions_ = false;                    // option 10
  bool multiCamera_ = false;                   // option 11
  bool hostOptionSet_ = false;                 // option 8
  uint32_t hostOption_ = 0;
  int32_t streamParameter_ = 0;  // Start's argument, then option 14
  bool pictures_ = false;
  bool audioDecoded_ = false;
};

}  // namespace norrtsp
