// The stream capability query: a short-lived object with its own HTTP
// client and login that describes one camera's stream abilities as text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "query/query_login.h"

class CKSHttpClient;

class NorIPCamCGI {
 public:
  static constexpr uint32_t kHttpTimeoutMs = 50000;

  NorIPCamCGI(std::string address, uint16_t port, std::string userName, std::string password);
  ~NorIPCamCGI();
  NorIPCamCGI(const NorIPCamCGI&) = delete;
  NorIPCamCGI& operator=(const NorIPCamCGI&) = delete;

  // request: the host's StreamSettingRequest. True when the text was built,
  // whether or not it fitted the host's buffer.
  bool GetStreamSetting(void* request);

  void SetHttpTimeout(uint32_t ms) { m_dwHttpTimeout = ms; }

 private:
  bool Login();
  bool Logout();

  std::unique_ptr<CKSHttpClient> m_pHttpClient;
  CQueryLogin m_login{CQueryLogin::Owner::kStreamSetting};
  uint32_t m_dwHttpTimeout = kHttpTimeoutMs;
  [[maybe_unused]] uint32_t m_dwQueryKind = 2;
  std::string m_strAddress;
  std::string m_strUserName;
  std::string m_strPassword;
  uint16_t m_wPort;
};
