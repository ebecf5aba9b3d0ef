/*
 * Logs a query in to a recorder and out again, keeping the token and cookie found in the reply
 * headers. Login hands the exchange its own session, request and locks, and parses the headers
 * only when the request was sent and the status is below 300. Logout later sends the stored token
 * and cookie through a client the caller supplies.
 */
#include "query/query_login.h"

#include "api/api_call.h"
#include "api/log_text.h"
#include "core/kestrion_core.h"
#include "platform/debug_output.h"

KSLoginHandles CQueryLogin::Handles() {
  return KSLoginHandles{m_pLoginSession,    m_pLoginRequest, m_bLoginRequestOpen,
                        m_loginSessionLock, m_loginSendLock, m_loginRequestGuard};
}

int32_t CQueryLogin::Login(const KSLoginTarget& target) {
  // Held for the whole exchange and the storing of its result, so two logins on one object run one
  // after the other.
  const std::lock_guard<platform::RecursiveTimedMutex> guard(m_loginLock);
  bool inResend = false;
  KSLoginReply reply;
  try {
    reply = SendLoginRequest(Handles(), target, inResend);
  } catch (...) {
    // An exception from the exchange ends here as an ordinary failure, after the handles have been
    // given up.
    AbandonLogin(Handles());
    return 0;
  }
  if (!reply.sent) return 0;
  if (reply.status >= 300) {
    const int status = static_cast<int>(reply.status);
    if (m_owner == Owner::kProfileQuery) {
      platform::DebugOutputW(
          platform::Format(">>KSIPcam<< CVMSCommand::Login failed http code(%d)\n", status));
    } else if (reply.resend) {
      platform::DebugOutputW(
          platform::Format(">>KSIPcam<< CVMSCommand::Login failed-2 http code(%d) response(%s)\n",
                           status, LogText(reply.failedBody).c_str()));
    } else {
      platform::DebugOutputW(
          platform::Format(">>KSIPcam<< CVMSCommand::Login failed-1 http code(%d) response(%s)\n",
                           status, LogText(reply.failedBody).c_str()));
    }
    return 0;
  }
  std::wstring token;
  std::wstring cookie;
  const bool found = CKestrionCore::ParseTokenAndCookie(reply.headers, token, cookie);
  // Both are replaced whatever the parse returned, so a reply without them does not leave an
  // earlier login's values.
  m_csrfToken = token;
  m_cookie = cookie;
  if (found) return 1;
  platform::DebugOutputW(">>NorIPCamKestrion<< CVMSCommand login API parse data failed\n");
  return 0;
}

int32_t CQueryLogin::Logout(CKSHttpClient* client, uint32_t timeoutMs) {
  if (client == nullptr) {
    platform::DebugOutputW(">>VARUvuzEzu<< http NULL error (Logout)\n");
    return 0;
  }
  if (m_csrfToken.empty()) {
    platform::DebugOutputW(">>NorIPCamKestrion<< HTTP CVMSCommand::Logout no token\n");
    return 1;
  }
  return StandardApiCall(client, "Logout", timeoutMs, m_csrfToken, m_cookie, L"/API/Web/Logout",
                         std::string())
                 .ok
             ? 1
             : 0;
}

void CQueryLogin::Close() {
  const std::lock_guard<platform::RecursiveTimedMutex> guard(m_loginSessionLock);
  m_pLoginSession.reset();
}
