// HTTP client services in the shape the recorder API uses: a session that
// persists, a connection per request, a request handle that another thread
// may close to abort a request in flight. Failures are thrown as HttpError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace platform {

// Error numbers follow the WinINet numbering on every platform so that log
// lines and callers do not depend on the backend.
enum HttpErrorCode : uint32_t {
  kHttpErrTimeout = 12002,
  kHttpErrInternal = 12004,
  kHttpErrInvalidUrl = 12005,
  kHttpErrNameNotResolved = 12007,
  kHttpErrOperationCancelled = 12017,
  kHttpErrInvalidHandleState = 12019,
  kHttpErrCannotConnect = 12029,
  kHttpErrConnectionAborted = 12030,
  kHttpErrConnectionReset = 12031,
  kHttpErrForceRetry = 12032,  // the request must be sent again (authentication)
  kHttpErrInvalidServerResponse = 12152,
};

class HttpError : public std::runtime_error {
 public:
  explicit HttpError(uint32_t code);
  uint32_t code() const noexcept { return code_; }

 private:
  uint32_t code_;
};

enum class HttpAccess : uint32_t { kPreconfig = 0, kDirect = 1 };

// The time-outs bound each wait for a byte, so a recorder that trickles its
// answer would hold a request for ever: a deadline covers each request as a
// whole (connect, send, headers and body, a challenge's answer included),
// twice its time-out and never more than the ceiling.
inline constexpr uint32_t kRequestDeadlineFactor = 2;
inline constexpr uint32_t kRequestDeadlineCeilingMs = 100000;
uint32_t RequestDeadlineMs(uint32_t timeoutMs);

class HttpConnection;
class HttpRequest;

class HttpSession {
 public:
  // userAgent is the session name sent as User-Agent on every request.
  static std::unique_ptr<HttpSession> Open(const std::wstring& userAgent, HttpAccess access);
  virtual ~HttpSession() = default;
  // Connect, receive and send time-outs in ms; 1 connect retry, 1,000 ms back-off.
  virtual void SetTimeouts(uint32_t ms) = 0;
  // Opens a connection object; no network traffic happens until a request is sent.
  virtual std::unique_ptr<HttpConnection> Connect(const std::wstring& host, uint16_t port,
                                                  const std::wstring& user,
                                                  const std::wstring& password) = 0;
};

class HttpConnection {
 public:
  virtual ~HttpConnection() = default;
  virtual void SetTimeouts(uint32_t ms) = 0;
  // POST <path> HTTP/1.0, no cache writing, no automatic cookies.
  virtual std::unique_ptr<HttpRequest> OpenPostRequest(const std::wstring& path) = 0;
};

class HttpRequest {
 public:
  virtual ~HttpRequest() = default;
  virtual void SetTimeouts(uint32_t ms) = 0;
  // Bounds the whole request, from its first send on, to ms instead of
  // RequestDeadlineMs of its time-out; set before the first send. Past it
  // the request is closed and the call waiting on it fails with
  // kHttpErrTimeout.
  virtual void SetDeadline(uint32_t ms) = 0;
  // Header lines separated by CR LF; a header whose name the request already
  // carries is not added again. Lines holding a bare CR or LF inside a value
  // are never sent as extra header lines.
  virtual void AddHeadersIfNew(const std::wstring& headers) = 0;
  // Sends the request and waits for the answer's status line and headers.
  // An empty body sends no body and no length (WinINet itself declares a
  // length of 0); otherwise the length is declared before the body. Returns
  // true once the headers are in; failures throw HttpError. A challenge is
  // answered at most once per request: a 401 to the answer is final. On
  // Windows a send may fail with kHttpErrForceRetry, after which the same
  // body is sent again on the same request.
  virtual bool Send(const std::string& body) = 0;
  virtual uint32_t StatusCode() = 0;
  // Raw response headers, status line first, each line ending in CR LF.
  virtual std::wstring RawHeaders() = 0;
  // Reads the body until max bytes are in or it ends; returns the count, 0
  // once the body has ended. A further read continues where this one
  // stopped; closing the request drops what nobody read.
  virtual size_t ReadBody(char* buffer, size_t max) = 0;
  // Closes the handle; safe from another thread while Send or ReadBody wait,
  // which then fail with kHttpErrOperationCancelled. Idempotent.
  virtual void Close() = 0;
};

// Send, and when the layer answers an authentication challenge
// (kHttpErrForceRetry) the same body once more; resending, when given, is
// set before that second send, so a caller can tell which send failed.
bool SendAnsweringChallenge(HttpRequest& request, const std::string& body,
                            bool* resending = nullptr);

}  // namespace platform
