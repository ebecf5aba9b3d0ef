// WinINet session, connection and request objects.
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/common/header_lines.h"
#include "platform/common/http_auth.h"
#include "platform/http.h"
#include "platform/secret.h"
#include "platform/text.h"
#include "platform/win32/system_crypto.h"

namespace platform {
namespace {

[[noreturn]] void ThrowLastError() {
  throw HttpError(GetLastError());
}

// The same options go on session, connection and request.
void ApplyTimeouts(HINTERNET handle, uint32_t ms) {
  const struct {
    DWORD option;
    DWORD value;
  } options[] = {
      {INTERNET_OPTION_CONNECT_TIMEOUT, ms},      {INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT, ms},
      {INTERNET_OPTION_CONTROL_SEND_TIMEOUT, ms}, {INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, ms},
      {INTERNET_OPTION_DATA_SEND_TIMEOUT, ms},    {INTERNET_OPTION_CONNECT_BACKOFF, 1000},
      {INTERNET_OPTION_CONNECT_RETRIES, 1},
  };
  for (const auto& o : options) {
    DWORD value = o.value;
    if (InternetSetOptionExW(handle, o.option, &value, sizeof(value), 0)) continue;
    const DWORD error = GetLastError();
    // Some WinINet implementations lack the back-off or retry options; the
    // time-outs themselves still apply.
    if (error == ERROR_INTERNET_INVALID_OPTION || error == ERROR_INTERNET_OPTION_NOT_SETTABLE) {
      continue;
    }
    throw HttpError(error);
  }
}

class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
  ~InternetHandle() {
    if (handle_ != nullptr) InternetCloseHandle(handle_);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET get() const { return handle_; }
  void release() { handle_ = nullptr; }

 private:
  HINTERNET handle_;
};

// What a request needs to answer an authentication challenge itself; wiped
// with the object that holds it.
struct Credentials {
  Credentials(std::string u, std::string p) : user(std::move(u)), password(std::move(p)) {}
  Credentials(const Credentials&) = default;
  Credentials& operator=(const Credentials&) = delete;
  ~Credentials() {
    Wipe(user);
    Wipe(password);
  }
  std::string user;
  std::string password;
};

// How every request is opened: WinINet answers no challenge itself (it
// would pick its own scheme, Basic beside a Digest it cannot answer, and
// retry as it likes).
HINTERNET OpenPost(HINTERNET connection, const std::wstring& path) {
  return HttpOpenRequestW(
      connection, L"POST", path.c_str(), L"HTTP/1.0", nullptr, nullptr,
      INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_AUTH, 0);
}

class WinInetRequest final : public HttpRequest {
 public:
  WinInetRequest(HINTERNET connection, HINTERNET handle, std::wstring path,
                 const Credentials& credentials)
      : connection_(connection),
        handle_(handle),
        path_(std::move(path)),
        credentials_(credentials) {}
  ~WinInetRequest() override {
    // Waits for a running deadline callback, which uses this object.
    if (timer_ != nullptr) DeleteTimerQueueTimer(nullptr, timer_, INVALID_HANDLE_VALUE);
    Close();
  }
  WinInetRequest(const WinInetRequest&) = delete;
  WinInetRequest& operator=(const WinInetRequest&) = delete;

  void SetTimeouts(uint32_t ms) override {
    ApplyTimeouts(Get(), ms);
    timeoutMs_ = ms;
  }

  void SetDeadline(uint32_t ms) override { deadlineMs_ = ms; }

  void AddHeadersIfNew(const std::wstring& headers) override {
    const HINTERNET handle = Get();
    // One line per call, rebuilt from the parsed name and value, so that no
    // line break inside a value reaches the request.
    for (const detail::HeaderLine& line : detail::ParseHeaderLines(headers)) {
      const std::wstring text = line.name + L": " + line.value + L"\r\n";
      added_.push_back(text);
      if (!HttpAddRequestHeadersW(handle, text.c_str(), static_cast<DWORD>(text.size()),
                                  HTTP_ADDREQ_FLAG_ADD_IF_NEW)) {
        // A header the request already carries is refused with one of these
        // (which one depends on the WinINet build); the line was checked
        // well-formed above, so neither means anything else.
        const DWORD error = GetLastError();
        if (error != ERROR_HTTP_HEADER_ALREADY_EXISTS && error != ERROR_HTTP_INVALID_HEADER) {
          throw HttpError(error);
        }
      }
    }
  }

  bool Send(const std::string& body) override {
    const HINTERNET handle = Get();
    StartDeadline();
    // Only the first send answers a challenge: after a resend, a 401 is the
    // recorder's verdict (WinINet may have answered the first itself).
    const bool firstSend = sends_++ == 0;
    if (body.empty()) {
      if (!HttpSendRequestW(handle, nullptr, 0, nullptr, 0)) Fail();
      if (firstSend) AnswerChallenge();
      return true;
    }
    INTERNET_BUFFERSW buffers{};
    buffers.dwStructSize = sizeof(buffers);
    buffers.dwBufferTotal = static_cast<DWORD>(body.size());
    if (!HttpSendRequestExW(handle, &buffers, nullptr, 0, 0)) Fail();
    size_t written = 0;
    while (written < body.size()) {
      DWORD count = 0;
      if (!InternetWriteFile(handle, body.data() + written,
                             static_cast<DWORD>(body.size() - written), &count)) {
        Fail();
      }
      if (count == 0) throw HttpError(kHttpErrConnectionAborted);
      written += count;
    }
    // ERROR_INTERNET_FORCE_RETRY here asks the caller to send again.
    if (!HttpEndRequestW(handle, nullptr, 0, 0)) Fail();
    if (firstSend) AnswerChallenge();
    return true;
  }

  uint32_t StatusCode() override {
    DWORD status = 0;
    DWORD size = sizeof(status);
    if (!HttpQueryInfoW(Get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                        nullptr)) {
      Fail();
    }
    return status;
  }

  std::wstring RawHeaders() override {
    const HINTERNET handle = Get();
    DWORD size = 0;
    if (!HttpQueryInfoW(handle, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, &size, nullptr) &&
        GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      Fail();
    }
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (!HttpQueryInfoW(handle, HTTP_QUERY_RAW_HEADERS_CRLF, text.data(), &size, nullptr)) {
      Fail();
    }
    text.resize(size / sizeof(wchar_t));
    return text;
  }

  size_t ReadBody(char* buffer, size_t max) override {
    const HINTERNET handle = Get();
    if (buffer == nullptr || max == 0) return 0;
    // Reads until the buffer is full or the body ends; the rest stays unread.
    // Each read takes only what has arrived: a synchronous read waits for
    // all it asks for, and a close does not cut it short everywhere (Wine),
    // so a trickled body is read in the steps it comes in, and the deadline
    // is looked at between them.
    size_t filled = 0;
    while (filled < max) {
      if (expired_) throw HttpError(kHttpErrTimeout);
      DWORD available = 0;
      if (!InternetQueryDataAvailable(handle, &available, 0, 0)) Fail();
      if (available == 0) break;
      DWORD count = 0;
      const DWORD ask = static_cast<DWORD>(std::min<size_t>(available, max - filled));
      if (!InternetReadFile(handle, buffer + filled, ask, &count)) Fail();
      if (count == 0) break;
      filled += count;
    }
    if (expired_) throw HttpError(kHttpErrTimeout);
    return filled;
  }

  void Close() override {
    // Closing the handle is how WinINet aborts a call blocked on it.
    const HINTERNET handle = handle_.exchange(nullptr);
    if (handle != nullptr) InternetCloseHandle(handle);
  }

 private:
  HINTERNET Get() const {
    const HINTERNET handle = handle_.load();
    if (handle == nullptr) throw HttpError(expired_ ? kHttpErrTimeout : kHttpErrOperationCancelled);
    return handle;
  }

  // The receive and send time-outs bound each wait for a byte; this bounds
  // the request as a whole, by closing its handle as an abort does.
  void StartDeadline() {
    if (timer_ != nullptr) return;
    const DWORD ms = deadlineMs_ != 0 ? deadlineMs_ : RequestDeadlineMs(timeoutMs_);
    if (!CreateTimerQueueTimer(&timer_, nullptr, &WinInetRequest::OnDeadline, this, ms, 0,
                               WT_EXECUTEONLYONCE)) {
      timer_ = nullptr;
      Fail();
    }
  }

  static void CALLBACK OnDeadline(void* self, BOOLEAN /*fired*/) {
    auto& request = *static_cast<WinInetRequest*>(self);
    request.expired_ = true;
    request.Close();
  }

  [[noreturn]] void Fail() const {
    const DWORD error = GetLastError();
    throw HttpError(expired_ ? static_cast<DWORD>(kHttpErrTimeout) : error);
  }

  std::vector<std::string> ChallengeValues() {
    std::vector<std::string> values;
    const HINTERNET handle = Get();
    for (DWORD index = 0;;) {
      wchar_t text[2048];
      DWORD size = sizeof(text) - sizeof(wchar_t);
      const DWORD asked = index;
      if (!HttpQueryInfoW(handle, HTTP_QUERY_WWW_AUTHENTICATE, text, &size, &index)) break;
      values.push_back(WideToUtf8(std::wstring(text, size / sizeof(wchar_t))));
      if (index == asked) break;  // an implementation that does not advance
    }
    return values;
  }

  // WinINet hands every challenge back as a plain 401 (no credentials, no
  // automatic authentication): it is answered here with the connection's
  // credentials, once. The Authorization header goes on the request and the
  // caller is asked to send again, as WinINet itself would ask.
  void AnswerChallenge() {
    if (credentials_.user.empty()) return;
    if (StatusCode() != 401) return;
    detail::AuthChallenge challenge;
    if (!detail::ChooseChallenge(ChallengeValues(), challenge)) return;
    Wiped<std::string> value(detail::AuthorizationValue(
        challenge, "POST", WideToUtf8(path_), credentials_.user, credentials_.password,
        win32::RandomClientNonce(), &win32::SystemDigestHex));
    // The refusal's body goes unread otherwise; a bounded drain.
    char scratch[4096];
    for (int i = 0; i < 16 && ReadBody(scratch, sizeof(scratch)) == sizeof(scratch); ++i) {
    }
    Wiped<std::wstring> wide(Utf8ToWide(value.get()));
    Wiped<std::wstring> line;
    line.get().reserve(wide.get().size() + 20);
    line.get().append(L"Authorization: ").append(wide.get()).append(L"\r\n");
    const HINTERNET fresh = FreshHandle();
    if (!HttpAddRequestHeadersW(fresh, line.get().c_str(), static_cast<DWORD>(line.get().size()),
                                HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE)) {
      Fail();
    }
    ScrubStack();  // the hash and conversion frames below this one
    throw HttpError(kHttpErrForceRetry);
  }

  // The answer goes out on a request handle of its own, opened like the
  // first with the same headers: resent on the handle that took the 401,
  // Wine's WinINet now and then reports the old answer again without
  // sending anything (a loaded machine shows it).
  HINTERNET FreshHandle() {
    const HINTERNET fresh = OpenPost(connection_, path_);
    if (fresh == nullptr) Fail();
    InternetHandle guard(fresh);  // closed unless it replaces the old one
    if (timeoutMs_ != 0) ApplyTimeouts(fresh, timeoutMs_);
    for (const std::wstring& text : added_) {
      HttpAddRequestHeadersW(fresh, text.c_str(), static_cast<DWORD>(text.size()),
                             HTTP_ADDREQ_FLAG_ADD_IF_NEW);
    }
    HINTERNET old = Get();
    // An abort (or the deadline) that closed the old handle meanwhile wins.
    if (!handle_.compare_exchange_strong(old, fresh)) {
      throw HttpError(expired_ ? kHttpErrTimeout : kHttpErrOperationCancelled);
    }
    guard.release();
    InternetCloseHandle(old);
    return fresh;
  }

  const HINTERNET connection_;  // the connection's, which outlives its requests
  std::vector<std::wstring> added_;
  std::atomic<HINTERNET> handle_;
  const std::wstring path_;
  const Credentials credentials_;
  int sends_ = 0;
  uint32_t timeoutMs_ = 0;
  uint32_t deadlineMs_ = 0;  // 0: RequestDeadlineMs of the time-out
  HANDLE timer_ = nullptr;
  std::atomic<bool> expired_{false};
};

class WinInetConnection final : public HttpConnection {
 public:
  WinInetConnection(HINTERNET handle, Credentials credentials)
      : handle_(handle), credentials_(std::move(credentials)) {}

  void SetTimeouts(uint32_t ms) override { ApplyTimeouts(handle_.get(), ms); }

  std::unique_ptr<HttpRequest> OpenPostRequest(const std::wstring& path) override {
    const HINTERNET request = OpenPost(handle_.get(), path);
    if (request == nullptr) ThrowLastError();
    return std::make_unique<WinInetRequest>(handle_.get(), request, path, credentials_);
  }

 private:
  InternetHandle handle_;
  const Credentials credentials_;
};

class WinInetSession final : public HttpSession {
 public:
  explicit WinInetSession(HINTERNET handle) : handle_(handle) {}

  void SetTimeouts(uint32_t ms) override { ApplyTimeouts(handle_.get(), ms); }

  std::unique_ptr<HttpConnection> Connect(const std::wstring& host, uint16_t port,
                                          const std::wstring& user,
                                          const std::wstring& password) override {
    // The credentials stay with this layer, which answers the challenge
    // and wipes them: WinINet would keep a copy of its own.
    const HINTERNET connection =
        InternetConnectW(handle_.get(), host.c_str(), port, nullptr, nullptr, INTERNET_SERVICE_HTTP,
                         INTERNET_FLAG_DONT_CACHE, 0);
    if (connection == nullptr) ThrowLastError();
    return std::make_unique<WinInetConnection>(connection,
                                               Credentials{WideToAnsi(user), WideToAnsi(password)});
  }

 private:
  InternetHandle handle_;
};

}  // namespace

std::unique_ptr<HttpSession> HttpSession::Open(const std::wstring& userAgent, HttpAccess access) {
  const DWORD type =
      access == HttpAccess::kDirect ? INTERNET_OPEN_TYPE_DIRECT : INTERNET_OPEN_TYPE_PRECONFIG;
  const HINTERNET session =
      InternetOpenW(userAgent.c_str(), type, nullptr, nullptr, INTERNET_FLAG_DONT_CACHE);
  if (session == nullptr) ThrowLastError();
  return std::make_unique<WinInetSession>(session);
}

}  // namespace platform
