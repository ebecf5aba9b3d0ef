// The login state a stand-alone query keeps: its own login session, token
// and cookie, separate from every connection's.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "api/login_exchange.h"

class CKSHttpClient;

class CQueryLogin {
 public:
  // Whose login this is: the owners log a refused status differently.
  enum class Owner { kProfileQuery, kStreamSetting };

  explicit CQueryLogin(Owner owner) : m_owner(owner) {}
  CQueryLogin(const CQueryLogin&) = delete;
  CQueryLogin& operator=(const CQueryLogin&) = delete;

  // 1 logged in (token and cookie kept), 0 otherwise.
  int32_t Login(const KSLoginTarget& target);
  // 1 logged out or nothing to log out, 0 when the request failed.
  int32_t Logout(CKSHttpClient* client, uint32_t timeoutMs);
  // Closes the login session.
  void Close();

  const std::wstring& Token() const { return m_csrfToken; }
  const std::wstring& Cookie() const { return m_cookie; }

 private:
  KSLoginHandles Handles();

  Owner m_owner;
  std::wstring m_csrfToken;
  std::wstring m_cookie;
  std::unique_ptr<platform::HttpSession> m_pLoginSession;
  std::unique_ptr<platform::HttpRequest> m_pLoginRequest;
  std::atomic<int32_t> m_bLoginRequestOpen{0};
  platform::RecursiveTimedMutex m_loginSessionLock;
  platform::RecursiveTimedMutex m_loginSendLock;
  platform::RecursiveTimedMutex m_loginLock;
  std::mutex m_loginRequestGuard;
};
