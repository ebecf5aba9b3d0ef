#include "api/ks_http_client.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "api/log_text.h"
#include "platform/debug_output.h"
#include "platform/secret.h"
#include "platform/text.h"

namespace {

constexpr std::chrono::milliseconds kRequestLockWait{CKSHttpClient::kRequestLockWaitMs};

// A token or cookie from the recorder must never add header lines.
std::wstring HeaderValue(const std::wstring& value) {
  return value.substr(0, value.find_first_of(L"\r\n"));
}

}  // namespace

void CKSHttpClient::FreeDeleter::operator()(char* p) const {
  std::free(p);
}

CKSHttpClient::CKSHttpClient(int32_t index) : index_(index) {}

CKSHttpClient::~CKSHttpClient() {
  Release();
}

bool CKSHttpClient::Init(const std::wstring& host, uint16_t port, const std::wstring& userName,
                         const std::wstring& password) {
  {
    std::lock_guard<std::mutex> guard(textLock_);
    host_ = host;
    port_ = port;
    platform::Wipe(userName_);
    platform::Wipe(password_);
    userName_ = userName;
    password_ = password;
  }
  responseBuffer_.reset();
  bufferSize_ = 0;
  allocated_ = 0;
  dirtyBytes_ = 0;
  bodyLength_ = 0;
  responseBuffer_.reset(static_cast<char*>(std::calloc(kFirstAllocation, 1)));
  if (!responseBuffer_) {
    platform::DebugOutputW(">>VARUvuzEzu<< http init buff size error\n");
    return false;
  }
  allocated_ = kFirstAllocation;
  bufferSize_ = kBufferSize;
  return true;
}

bool CKSHttpClient::GrowBuffer() {
  const size_t size = std::min<size_t>(allocated_ * 2, bufferSize_);
  char* grown = static_cast<char*>(std::realloc(responseBuffer_.get(), size));
  if (grown == nullptr) return false;
  (void)responseBuffer_.release();
  responseBuffer_.reset(grown);
  std::memset(grown + allocated_, 0, size - allocated_);
  allocated_ = size;
  return true;
}

size_t CKSHttpClient::ReadIntoBuffer(platform::HttpRequest& request) {
  // One read of at most bufferSize_ - 1 bytes, in steps as the buffer grows;
  // what lies beyond that limit stays unread.
  const size_t limit = bufferSize_ - 1;
  size_t length = 0;
  while (length < limit) {
    if (length == allocated_ - 1 && !GrowBuffer()) break;
    const size_t room = std::min(allocated_ - 1, limit) - length;
    // Whatever this read writes is cleared before the next answer, even if
    // it fails half-way.
    dirtyBytes_ = std::max(dirtyBytes_, length + room);
    const size_t count = request.ReadBody(responseBuffer_.get() + length, room);
    length += count;
    if (count < room) break;
  }
  return length;
}

void CKSHttpClient::SetToken(const std::wstring& csrfToken, const std::wstring& cookie) {
  std::lock_guard<std::mutex> guard(textLock_);
  csrfToken_ = csrfToken;
  cookie_ = cookie;
}

std::string_view CKSHttpClient::ResponseBody() const {
  if (!responseBuffer_) return {};
  return std::string_view(responseBuffer_.get(), bodyLength_);
}

std::wstring CKSHttpClient::HeaderText() const {
  std::lock_guard<std::mutex> guard(textLock_);
  return L"Content-Type: application/json\r\nX-csrftoken: " + HeaderValue(csrfToken_) +
         L"\r\nCookie: " + HeaderValue(cookie_) + L"\r\n";
}

void CKSHttpClient::DropRequestLocked() {
  requestOpen_ = 0;
  if (request_) {
    request_->Close();
    request_.reset();
  }
}

bool CKSHttpClient::CreateRequest(const std::wstring& path, int32_t withHeaders,
                                  const std::string& body, const std::wstring& sessionName,
                                  uint32_t accessType) {
  std::unique_lock<platform::RecursiveTimedMutex> sendGuard(sendLock_);
  std::unique_lock<platform::RecursiveTimedMutex> sessionGuard(sessionLock_);
  std::unique_lock<platform::RecursiveTimedMutex> requestGuard(requestLock_, std::defer_lock);
  std::unique_ptr<platform::HttpConnection> connection;
  const uint32_t timeout = timeoutMs_;
  statusCode_ = 400;
  bodyLength_ = 0;
  // Init could not allocate the response buffer: no request can be read.
  if (!responseBuffer_ || bufferSize_ == 0) return false;
  try {
    if (!session_) {
      std::wstring agent = sessionName;
      if (agent.empty()) agent = platform::Utf8ToWide(platform::Format("Aurelcast_1_%d", index_));
      session_ =
          platform::HttpSession::Open(agent, accessType == 1 ? platform::HttpAccess::kDirect
                                                             : platform::HttpAccess::kPreconfig);
    }
    session_->SetTimeouts(timeout);
    {
      std::lock_guard<std::mutex> guard(textLock_);
      connection = session_->Connect(host_, port_, userName_, password_);
    }
    connection->SetTimeouts(timeout);

    if (!requestGuard.try_lock_for(kRequestLockWait)) {
      // Another thread holds the request; leave it alone and fail this one.
      return false;
    }
    if (request_) DropRequestLocked();
    request_ = connection->OpenPostRequest(path);
    request_->SetTimeouts(timeout);
    if (const uint32_t deadline = deadlineMs_; deadline != 0) request_->SetDeadline(deadline);
    // Checked under the request lock, which Shutdown takes to close.
    if (shutdown_) request_->Close();
    sessionGuard.unlock();
    if (withHeaders != 0) request_->AddHeadersIfNew(HeaderText());
    platform::HttpRequest* request = request_.get();
    requestGuard.unlock();

    // The handle stays in place while it is sent: only this call discards
    // it, and AbortRequest merely closes it from another thread.
    if (request != nullptr) requestOpen_ = request->Send(body) ? 1 : 0;

    // The answer is read the same way: the send lock keeps another request
    // from replacing the handle, and the request lock stays free, so an
    // abort can close a recorder's answer that stalls in mid-body.
    statusCode_ = 400;
    if (request != nullptr && requestOpen_ != 0) {
      statusCode_ = request->StatusCode();
      std::memset(responseBuffer_.get(), 0, dirtyBytes_);
      dirtyBytes_ = 0;
      bodyLength_ = ReadIntoBuffer(*request);
      responseBuffer_.get()[bodyLength_] = '\0';
      dirtyBytes_ = bodyLength_ + 1;
      if (statusCode_ > 299) {
        platform::DebugOutputA(
            platform::Format(">>VARUvuzEzu<< HTTP CreateRequest failed czReq(%s) response(%s)\n",
                             platform::WideToUtf8(path).c_str(), LogText(ResponseBody()).c_str()));
      }
    }
    sendGuard.unlock();

    if (!requestGuard.try_lock_for(kRequestLockWait)) return false;
    if (request_ && requestOpen_ != 0) {
      request_->Close();
      requestOpen_ = 0;
    }
    request_.reset();
    requestGuard.unlock();
    connection.reset();
    return statusCode_ < 300;
  } catch (...) {
    platform::DebugOutputW(">>KSIPCAM<< ++++ http req file EXCEPTION\n");
    if (!requestGuard.owns_lock()) {
      if (!requestGuard.try_lock_for(kRequestLockWait)) {
        requestOpen_ = 0;
        return false;
      }
    }
    DropRequestLocked();
    connection.reset();
    return false;
  }
}

bool CKSHttpClient::CloseRequest() {
  std::unique_lock<platform::RecursiveTimedMutex> guard(requestLock_, kRequestLockWait);
  if (!guard.owns_lock()) return true;
  if (request_ && requestOpen_ != 0) DropRequestLocked();
  return true;
}

bool CKSHttpClient::AbortRequest() {
  std::unique_lock<platform::RecursiveTimedMutex> guard(requestLock_, kRequestLockWait);
  if (!guard.owns_lock()) return true;
  if (request_) request_->Close();
  return true;
}

bool CKSHttpClient::CloseConnection() {
  return AbortRequest();
}

void CKSHttpClient::Shutdown() {
  shutdown_ = true;
  AbortRequest();
}

void CKSHttpClient::Release() {
  {
    std::unique_lock<platform::RecursiveTimedMutex> guard(requestLock_, kRequestLockWait);
    if (guard.owns_lock()) DropRequestLocked();
  }
  {
    std::lock_guard<platform::RecursiveTimedMutex> guard(sessionLock_);
    session_.reset();
  }
  {
    // The credentials are of no use past the release.
    std::lock_guard<std::mutex> guard(textLock_);
    platform::Wipe(userName_);
    platform::Wipe(password_);
  }
  responseBuffer_.reset();
  bufferSize_ = 0;
  allocated_ = 0;
  dirtyBytes_ = 0;
  bodyLength_ = 0;
}
