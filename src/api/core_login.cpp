// The login session of a core: login with its own HTTP session, logout,
// the heartbeat on its own client, and logging in again after a lapse.
#include <chrono>
#include <cstring>
#include <cwctype>

#include "api/api_call.h"
#include "api/json_lookup.h"
#include "api/log_text.h"
#include "api/login_exchange.h"
#include "api/parse_text.h"
#include "api/response_envelope.h"
#include "core/kestrion_core.h"
#include "platform/debug_output.h"
#include "platform/secret.h"
#include "platform/text.h"

namespace {

constexpr char kHeartbeatBody[] = "{\"version\":\"1.0\",\"data\":{\"keep_alive\":true}}";

using Guard = std::lock_guard<platform::RecursiveTimedMutex>;

// Text of blanks only gives an empty string, because begin runs up to end before the second loop
// starts.
std::wstring Trim(const std::wstring& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::iswspace(text[begin])) ++begin;
  while (end > begin && std::iswspace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The text from start up to (not including) stop, trimmed; empty when stop
// lies before start.
std::wstring Between(const std::wstring& text, size_t start, size_t stop) {
  // Also keeps stop - start from wrapping round, since both are unsigned.
  if (start >= stop) return std::wstring();
  return Trim(text.substr(start, stop - start));
}

}  // namespace

// Both outputs are cleared first, so a failure never leaves old values in them. A missing token
// leaves both empty; a missing cookie can leave the token filled although the result is false. The
// header names are matched with exact case.
bool CKestrionCore::ParseTokenAndCookie(const std::wstring& headers, std::wstring& token,
                                        std::wstring& cookie) {
  token.clear();
  cookie.clear();
  static const std::wstring kTokenName = L"X-csrftoken:";
  static const std::wstring kCookieName = L"Set-Cookie:";

  const size_t tokenAt = headers.find(kTokenName);
  // A name at position 0 counts as not found, so a header has to be preceded by something, such as
  // the status line.
  if (tokenAt == std::wstring::npos || tokenAt == 0) return false;
  const size_t lineEnd = headers.find(L"\r\n", tokenAt);
  if (lineEnd == std::wstring::npos) return false;
  // The name, its colon and the one blank that follows.
  token = Between(headers, tokenAt + kTokenName.size() + 1, lineEnd);
  if (token.empty()) return false;

  const size_t cookieAt = headers.find(kCookieName);
  if (cookieAt == std::wstring::npos || cookieAt == 0) return false;
  const size_t semicolon = headers.find(L';', cookieAt);
  if (semicolon == std::wstring::npos) return false;
  // Only the part before the first semicolon is kept: "Set-Cookie: id=7; Path=/" gives "id=7".
  cookie = Between(headers, cookieAt + kCookieName.size() + 1, semicolon);
  return true;
}

void CKestrionCore::DropLoginSession() {
  Guard guard(m_loginSessionLock);
  m_pLoginSession.reset();
}

bool CKestrionCore::LoginInFlight() {
  std::lock_guard<std::mutex> guard(m_loginRequestGuard);
  return m_pLoginRequest != nullptr;
}

void CKestrionCore::FinishLogin() {
  std::unique_lock<std::mutex> guard(m_loginRequestGuard);
  // A login cut after the recorder took it leaves a session nobody logs
  // out, and a recorder admits few: it is given its own time-out (the
  // release logs out what it brings); only one left unanswered past that
  // is cut.
  m_loginRequestEnded.wait_for(guard, std::chrono::milliseconds(m_loginWaitMs.load()),
                               [this] { return !m_pLoginRequest; });
  if (m_pLoginRequest) m_pLoginRequest->Close();
}

int32_t CKestrionCore::Login() {
  const uint32_t given = HttpTimeout();
  if (given < kMinApiTimeoutMs || given > kMaxApiTimeoutMs) HttpTimeoutField() = kLoginTimeoutMs;
  KSLoginTarget target;
  target.host = platform::AnsiToWide(platform::FieldText(m_conn_info.szIP));
  target.port = static_cast<uint16_t>(m_conn_info.wCmdPort);
  target.user = platform::AnsiToWide(platform::FieldText(m_conn_info.szUserName));
  target.password = platform::WideSecret(m_conn_info.szPassword).get();
  target.timeoutMs = HttpTimeout();
  m_loginWaitMs = target.timeoutMs + kLoginGraceMs;
  const KSLoginHandles handles{m_pLoginSession,    m_pLoginRequest,     m_bLoginRequestOpen,
                               m_loginSessionLock, m_loginSendLock,     m_loginRequestGuard,
                               &m_bReleaseCore,    &m_loginRequestEnded};
  bool inResend = false;
  KSLoginReply reply;
  try {
    reply = SendLoginRequest(handles, target, inResend);
    // A release began before the request went out: no login starts after it.
    if (reply.cancelled) return 1;
  } catch (...) {
    if (inResend) platform::DebugOutputW(">>VARUvuzEzu<< http 2nd exception (Login)\n");
    AbandonLogin(handles);
    return 1;
  }
  if (reply.sent && reply.status >= 300) {
    // Already bounded by the read: logged whole.
    const std::string& logged = reply.failedBody;
    if (reply.resend) {
      platform::DebugOutputW(platform::Format(
          ">>AURELCAST_KSIPCam<< CKestrionCore::Login force retry failed http code(%d) "
          "response(%s)\n",
          static_cast<int>(reply.status), logged.c_str()));
    } else {
      platform::DebugOutputW(platform::Format(
          ">>AURELCAST_KSIPCam<< CKestrionCore::Login failed http m_nIndex(%d) token(%s) "
          "code(%d) response(%s)\n",
          m_nIndex, m_szProfileToken, static_cast<int>(reply.status), logged.c_str()));
    }
  }
  return EvaluateLogin(reply.sent, reply.status, reply.failedBody, reply.headers);
}

int32_t CKestrionCore::EvaluateLogin(bool sent, uint32_t status, const std::string& body,
                                     const std::wstring& headers) {
  // An unsent request has no meaningful status. Zero skips the failure branch, and the outcome
  // then depends on whether the headers yield a token and cookie.
  if (!sent) status = 0;
  if (status >= 300) {
    // Both words must occur in the body, in whatever case, to return 3; any other failed status
    // returns 1 and leaves the stored token and cookie alone.
    const std::string lower = parse_text::Lower(body);
    if (parse_text::FoundPastStart(lower, "password") &&
        parse_text::FoundPastStart(lower, "error")) {
      return 3;
    }
    return 1;
  }
  std::wstring token;
  std::wstring cookie;
  const bool found = ParseTokenAndCookie(headers, token, cookie);
  // Stored even when parsing failed: old credentials are then gone, and with either one empty
  // Logout sends nothing.
  m_csrfToken = token;
  m_cookie = cookie;
  if (found) return 0;
  platform::DebugOutputW(">>NorIPCamKestrion<< Login API parse data failed\n");
  return 1;
}

bool CKestrionCore::IsFirstLogin() {
  const ApiAnswer answer =
      StandardApiCall(m_pHttpClient.get(), "IsFirstLogin", HttpTimeout(), m_csrfToken, m_cookie,
                      L"/API/Login/Range", std::string());
  if (!answer.ok) return false;
  Json::Value root;
  if (!json::Parse(answer.body, root) || !CheckResult(root)) return false;
  bool first = false;
  // True only if the flag is present and set; a missing or unreadable flag counts as no first
  // login.
  return json::ReadBool(root, {"data", "first_login_flag"}, first) && first;
}

bool CKestrionCore::Logout() {
  if (!m_pHttpClient) {
    platform::DebugOutputW(">>VARUvuzEzu<< http NULL error (Logout)\n");
    return false;
  }
  // Without both token and cookie there is no session to end, so this counts as success and no
  // request is made.
  if (m_csrfToken.empty() || m_cookie.empty()) {
    platform::DebugOutputW(platform::Format(
        ">>NorIPCamKestrion<< HTTP CKestrionCore::Logout no LoginToken m_nIndex(%d) token(%s)\n",
        m_nIndex, m_szProfileToken));
    return true;
  }
  return StandardApiCall(m_pHttpClient.get(), "Logout", HttpTimeout(), m_csrfToken, m_cookie,
                         L"/API/Web/Logout", std::string())
      .ok;
}

bool CKestrionCore::KeepAlive() {
  CKSHttpClient* keepAlive = nullptr;
  {
    // A release shuts the client down under this lock, so it either finds
    // the client or the client is never made.
    std::lock_guard<std::mutex> guard(m_clientLock);
    if (!m_pKeepAliveClient && m_bReleaseCore == 0) {
      auto client = std::make_unique<CKSHttpClient>(m_nIndex);
      const bool ready =
          client->Init(platform::AnsiToWide(platform::FieldText(m_conn_info.szIP)),
                       static_cast<uint16_t>(m_conn_info.wCmdPort),
                       platform::AnsiToWide(platform::FieldText(m_conn_info.szUserName)),
                       platform::WideSecret(m_conn_info.szPassword).get());
      // A client without its buffer cannot take a request.
      if (ready) m_pKeepAliveClient = std::move(client);
    }
    keepAlive = m_pKeepAliveClient.get();
  }
  const ApiAnswer answer = StandardApiCall(keepAlive, "KeepAlive", HttpTimeout(), m_csrfToken,
                                           m_cookie, L"/API/Login/Heartbeat", kHeartbeatBody);
  if (!answer.ok) return false;
  ReportHeartbeat();  // host event 0x80B2
  return true;
}

// Decides from a failed answer's text whether a new login can help, and returns true only if that
// login succeeded. The lock makes threads that see the lapse together log in one after the other.
bool CKestrionCore::TryRegetLoginToken(const std::string& responseText) {
  Guard guard(m_reloginLock);
  platform::DebugOutputW(">>VARUvuzEzu<< TryRegetLoginToken\n");
  const std::string lower = parse_text::Lower(responseText);
  const bool lapsed = parse_text::FoundPastStart(lower, "no_heartbeat") ||
                      parse_text::FoundPastStart(lower, "expired");
  // For "no_heartbeat" or "expired" the old session is logged out first, while its token is still
  // stored; the result is ignored because login follows either way. For "logout" the session is
  // already gone, so login follows directly. Any other text returns false without a login.
  if (lapsed) {
    Logout();
  } else if (!parse_text::FoundPastStart(lower, "logout")) {
    return false;
  }
  if (Login() == 0) return true;
  platform::DebugOutputW(
      platform::Format(">>VARUvuzEzu<< TryRegetLoginToken login failed original response(%s)\n",
                       LogText(responseText).c_str()));
  return false;
}

void CKestrionCore::ReleaseDeviceSession() {
  // Nothing uses the password past the release.
  platform::WipeBytes(m_conn_info.szPassword, sizeof(m_conn_info.szPassword));
  m_pProfiles.reset();
  m_nProfileCount = 0;
  m_pSNVR.reset();
  {
    std::lock_guard<std::mutex> requestGuard(m_loginRequestGuard);
    m_pLoginRequest.reset();
  }
  DropLoginSession();
}
