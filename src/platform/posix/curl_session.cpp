// Session and connection objects: they only hold settings, as no traffic
// happens until a request is sent.
#include <atomic>
#include <memory>

#include "platform/http.h"
#include "platform/posix/curl_request.h"
#include "platform/posix/curl_support.h"
#include "platform/text.h"

namespace platform {
namespace posix {
namespace {

// One minute. CurlRequest applies it to connecting and, separately, to each stretch in which no
// byte moves, so a slow but steady transfer may last longer.
constexpr uint32_t kDefaultTimeoutMs = 60000;

class CurlConnection final : public HttpConnection {
 public:
  explicit CurlConnection(RequestTarget target) : target_(std::move(target)) {}

  void SetTimeouts(uint32_t ms) override { target_.timeoutMs = ms; }

  std::unique_ptr<HttpRequest> OpenPostRequest(const std::wstring& path) override {
    // Each request gets its own copy, so one connection can open several with different paths, and
    // a later SetTimeouts here leaves requests already opened unchanged.
    RequestTarget target = target_;
    target.path = WideToUtf8(path);
    // The CurlRequest constructor checks the host and throws HttpError, so a host that cannot go
    // into a URL is reported here and not by Connect.
    return std::make_unique<CurlRequest>(std::move(target));
  }

 private:
  RequestTarget target_;
};

class CurlSession final : public HttpSession {
 public:
  CurlSession(std::string userAgent, HttpAccess access)
      : userAgent_(std::move(userAgent)), access_(access) {}

  void SetTimeouts(uint32_t ms) override { timeoutMs_ = ms; }

  std::unique_ptr<HttpConnection> Connect(const std::wstring& host, uint16_t port,
                                          const std::wstring& user,
                                          const std::wstring& password) override {
    RequestTarget target;
    target.userAgent = userAgent_;
    target.access = access_;
    target.host = WideToUtf8(host);
    target.port = port;
    target.user = WideToUtf8(user);
    target.password = WideToUtf8(password);
    // The value is read once: changing the session's time-out afterwards affects only later
    // connections.
    target.timeoutMs = timeoutMs_;
    return std::make_unique<CurlConnection>(std::move(target));
  }

 private:
  const std::string userAgent_;
  const HttpAccess access_;
  // Atomic because SetTimeouts may run while another thread is in Connect; the other two members
  // are const and need no lock.
  std::atomic<uint32_t> timeoutMs_{kDefaultTimeoutMs};
};

}  // namespace
}  // namespace posix

std::unique_ptr<HttpSession> HttpSession::Open(const std::wstring& userAgent, HttpAccess access) {
  if (!posix::EnsureCurlReady()) throw HttpError(kHttpErrInternal);
  return std::make_unique<posix::CurlSession>(WideToUtf8(userAgent), access);
}

}  // namespace platform
