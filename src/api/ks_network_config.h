// Learns the recorder's RTSP address form and RTSP port from its network
// configuration, over a client it is lent for the query.
#pragma once

#include <cstdint>
#include <string>

class CKSHttpClient;

class CKSNetworkConfig {
 public:
  static constexpr uint32_t kTimeoutMs = 15000;

  CKSNetworkConfig() = default;
  CKSNetworkConfig(const CKSNetworkConfig&) = delete;
  CKSNetworkConfig& operator=(const CKSNetworkConfig&) = delete;

  // Not owned; set before each query.
  void SetClient(CKSHttpClient* client) { m_pApiClient = client; }
  void SetToken(std::wstring csrfToken, std::wstring cookie);

  // 1 when an answer was parsed, 0 otherwise. format becomes 1 when the
  // recorder publishes an RTSP URL; port takes the internal port of its
  // "rtsp" service. A failed request leaves both untouched.
  int32_t GetNetworkConfig(uint32_t* format, uint32_t* port);

 private:
  CKSHttpClient* m_pApiClient = nullptr;
  uint32_t m_dwTimeoutMs = kTimeoutMs;
  std::wstring m_csrfToken;
  std::wstring m_cookie;
};
