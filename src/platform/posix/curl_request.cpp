#include "platform/posix/curl_request.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/common/header_lines.h"
#include "platform/common/http_auth.h"
#include "platform/event.h"
#include "platform/posix/curl_handle_pool.h"
#include "platform/secret.h"
#include "platform/text.h"

namespace platform::posix {
namespace {

using Clock = std::chrono::steady_clock;

// The wait of a transfer without a time-out: Close wakes it (curl keeps a
// wakeup until the next wait), curl's own timers shorten it, so nothing
// needs a periodic wake.
constexpr long kUnboundedWaitMs = 24L * 60 * 60 * 1000;

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool IsHostChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.' || c == '_';
}

// The host goes into a URL: anything that URL syntax would read as
// credentials, a port or a path must not get through.
bool UrlHost(const std::string& host, std::string& out) {
  std::string name = host;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  if (name.empty()) return false;
  if (name.find(':') != std::string::npos) {
    if (std::count(name.begin(), name.end(), ':') < 2) return false;  // "host:port"
    for (char c : name) {
      if (std::isxdigit(static_cast<unsigned char>(c)) == 0 && c != ':' && c != '.') return false;
    }
    out = "[" + name + "]";
    return true;
  }
  if (!std::all_of(name.begin(), name.end(), IsHostChar)) return false;
  out = name;
  return true;
}

// Bytes that a request line cannot carry as they are are percent-encoded.
std::string UrlPath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  if (path.empty() || path.front() != '/') out.push_back('/');
  for (char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7F || c == '#') {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

uint32_t ParseStatus(const std::string& line) {
  // "HTTP/1.1 200 OK"
  const size_t space = line.find(' ');
  if (space == std::string::npos) return 0;
  uint32_t status = 0;
  size_t i = space + 1;
  for (int digits = 0; digits < 3 && i < line.size(); ++digits, ++i) {
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) return 0;
    status = status * 10 + static_cast<uint32_t>(line[i] - '0');
  }
  return status;
}

}  // namespace

// Marks the request busy for one call, so that Close only wakes it; the
// handles are released when the call ends if a Close came meanwhile.
class CurlRequest::Activity {
 public:
  explicit Activity(CurlRequest& request) : request_(request) {
    std::lock_guard<std::mutex> guard(request_.mutex_);
    if (request_.closed_ || request_.easy_ == nullptr) {
      throw HttpError(kHttpErrOperationCancelled);
    }
    request_.busy_ = true;
  }
  ~Activity() {
    std::lock_guard<std::mutex> guard(request_.mutex_);
    request_.busy_ = false;
    if (request_.closed_) request_.ReleaseHandlesLocked();
  }
  Activity(const Activity&) = delete;
  Activity& operator=(const Activity&) = delete;

 private:
  CurlRequest& request_;
};

CurlRequest::CurlRequest(RequestTarget target) : target_(std::move(target)) {
  std::string host;
  if (!UrlHost(target_.host, host)) throw HttpError(kHttpErrInvalidUrl);
  url_ = "http://" + host + ":" + std::to_string(target_.port) + UrlPath(target_.path);

  if (!EnsureCurlReady()) throw HttpError(kHttpErrInternal);
  const CurlHandles handles = TakeCurlHandles();
  easy_ = handles.easy;
  multi_ = handles.multi;
  if (easy_ == nullptr || multi_ == nullptr) {
    ReleaseHandlesLocked();
    throw HttpError(kHttpErrInternal);
  }
  CURL* e = easy_;
  bool ok = curl_easy_setopt(e, CURLOPT_URL, url_.c_str()) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_USERAGENT, target_.userAgent.c_str()) == CURLE_OK;
  // One connection per request, as the recorder sees it elsewhere.
  ok = ok && curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlRequest::OnHeader) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_HEADERDATA, this) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlRequest::OnBody) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_WRITEDATA, this) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &CurlRequest::OnProgress) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_XFERINFODATA, this) == CURLE_OK;
  if (target_.access == HttpAccess::kDirect) {
    ok = ok && curl_easy_setopt(e, CURLOPT_NOPROXY, "*") == CURLE_OK;
  }
  ok = ok && curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &CurlRequest::OnPrerequest) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_PREREQDATA, this) == CURLE_OK;
  if (!target_.user.empty() || !target_.password.empty()) {
    // Both schemes allowed, for every user name: curl then sends nothing of
    // the credentials before a challenge, sends the body with the first
    // attempt and answers the challenge that comes back (OnPrerequest lets
    // it do so only where this layer would answer the same).
    heldCredentials_ = true;
    ok = ok && curl_easy_setopt(e, CURLOPT_HTTPAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_USERNAME, target_.user.c_str()) == CURLE_OK;
    ok = ok && curl_easy_setopt(e, CURLOPT_PASSWORD, target_.password.c_str()) == CURLE_OK;
  }
  if (!ok) {
    ReleaseHandlesLocked();
    throw HttpError(kHttpErrInternal);
  }
}

CurlRequest::~CurlRequest() {
  std::lock_guard<std::mutex> guard(mutex_);
  closed_ = true;
  ReleaseHandlesLocked();
}

void CurlRequest::ReleaseHandlesLocked() {
  if (multi_ != nullptr && easy_ != nullptr && attached_) curl_multi_remove_handle(multi_, easy_);
  attached_ = false;
  if (easy_ != nullptr || multi_ != nullptr) ReturnCurlHandles({easy_, multi_}, heldCredentials_);
  easy_ = nullptr;
  multi_ = nullptr;
  curl_slist_free_all(headerList_);
  headerList_ = nullptr;
}

void CurlRequest::Close() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (closed_.exchange(true)) return;
  if (busy_) {
    // The busy call sees closed_ as soon as its wait returns.
    if (multi_ != nullptr) curl_multi_wakeup(multi_);
  } else {
    ReleaseHandlesLocked();
  }
}

bool CurlRequest::HasHeader(const std::string& name) const {
  return std::any_of(headers_.begin(), headers_.end(),
                     [&](const auto& header) { return SameName(header.first, name); });
}

void CurlRequest::AddHeadersIfNew(const std::wstring& headers) {
  if (closed_) throw HttpError(kHttpErrOperationCancelled);
  for (const detail::HeaderLine& line : detail::ParseHeaderLines(headers)) {
    std::string name = WideToUtf8(line.name);
    if (HasHeader(name)) continue;
    headers_.emplace_back(std::move(name), WideToUtf8(line.value));
  }
}

void CurlRequest::ResetAnswer() {
  sent_ = false;
  headerLines_.clear();
  status_ = 0;
  provisional_ = false;
  headersFinal_ = false;
  bodyHeld_ = false;
  transferDone_ = false;
  result_ = CURLE_OK;
  bodyEnded_ = false;
  spill_.clear();
  readBuffer_ = nullptr;
  readMax_ = 0;
  readCount_ = 0;
  lastDown_ = -1;
  lastUp_ = -1;
  requestsSent_ = 0;
  challenges_ = 0;
  answerable_ = false;
  challengeCut_ = false;
}

void CurlRequest::Prepare(const std::string& body) {
  curl_slist_free_all(headerList_);
  headerList_ = nullptr;
  std::vector<std::string> lines;
  for (const auto& [name, value] : headers_) {
    // "Name;" is how curl is told to send a header with an empty value.
    lines.push_back(value.empty() ? name + ";" : name + ": " + value);
  }
  // Headers curl would add on its own are removed unless the caller set them.
  if (!HasHeader("Accept")) lines.emplace_back("Accept:");
  if (!HasHeader("Expect")) lines.emplace_back("Expect:");
  if (!HasHeader("Content-Type")) lines.emplace_back("Content-Type:");
  for (const std::string& line : lines) {
    curl_slist* next = curl_slist_append(headerList_, line.c_str());
    if (next == nullptr) throw HttpError(kHttpErrInternal);
    headerList_ = next;
  }

  body_ = body;
  CURL* e = easy_;
  const uint32_t timeout = target_.timeoutMs;
  const long connectMs = (timeout == 0 || timeout == kInfinite) ? 0L : static_cast<long>(timeout);
  bool ok = curl_easy_setopt(e, CURLOPT_HTTPHEADER, headerList_) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, connectMs) == CURLE_OK;
  // An empty body goes out as WinINet sends it: no body bytes, and a
  // declared length of 0, which servers need to tell a POST has ended.
  ok = ok && curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, nullptr) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_POST, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_POSTFIELDS, body_.data()) == CURLE_OK;
  ok = ok && curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                              static_cast<curl_off_t>(body_.size())) == CURLE_OK;
  if (!ok) throw HttpError(kHttpErrInternal);
}

bool CurlRequest::Send(const std::string& body) {
  Activity activity(*this);
  StopTransfer();
  ResetAnswer();
  if (!started_) {
    started_ = true;
    const uint32_t whole = deadlineMs_ != 0 ? deadlineMs_ : RequestDeadlineMs(target_.timeoutMs);
    deadlineEnd_ = Clock::now() + std::chrono::milliseconds(whole);
  }
  Prepare(body);
  if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) throw HttpError(kHttpErrInternal);
  attached_ = true;
  {
    struct Scrub {
      bool credentials;
      ~Scrub() {
        // curl answered any challenge in the frames below this one.
        if (credentials) ScrubStack();
      }
    } scrub{heldCredentials_};
    Drive([this] { return headersFinal_; });
  }
  if (!headersFinal_ && challengeCut_ && status_ == 401) {
    // The challenge that was not (or no longer) answered is the answer; its
    // body went with the refused request.
    headersFinal_ = true;
    result_ = CURLE_OK;
    bodyEnded_ = true;
  }
  if (!headersFinal_) {
    // The transfer ended before a final answer was seen.
    if (result_ != CURLE_OK) throw HttpError(HttpErrorCodeOf(result_));
    if (status_ == 0) throw HttpError(kHttpErrInvalidServerResponse);
    headersFinal_ = true;
  }
  sent_ = true;
  return true;
}

template <typename Done>
void CurlRequest::Drive(Done done) {
  lastProgress_ = Clock::now();
  for (;;) {
    if (closed_) throw HttpError(kHttpErrOperationCancelled);
    int running = 0;
    if (curl_multi_perform(multi_, &running) != CURLM_OK) throw HttpError(kHttpErrInternal);
    CollectResult();
    if (done() || transferDone_) return;
    if (closed_) throw HttpError(kHttpErrOperationCancelled);

    const auto now = Clock::now();
    if (now >= deadlineEnd_) {
      // A recorder that trickles its answer resets the idle time-out with
      // every byte; this bound holds whatever it sends.
      StopTransfer();
      throw HttpError(kHttpErrTimeout);
    }
    long waitMs = static_cast<long>(std::min<long long>(
        kUnboundedWaitMs,
        std::chrono::duration_cast<std::chrono::milliseconds>(deadlineEnd_ - now).count() + 1));
    const uint32_t timeout = target_.timeoutMs;
    if (timeout != 0 && timeout != kInfinite) {
      // Receive and send time-outs: no byte moved for timeoutMs.
      const auto idle =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastProgress_);
      if (idle.count() >= static_cast<long long>(timeout)) {
        StopTransfer();
        throw HttpError(kHttpErrTimeout);
      }
      waitMs = std::min<long>(waitMs, static_cast<long>(timeout - idle.count()));
    }
    if (curl_multi_poll(multi_, nullptr, 0, static_cast<int>(waitMs), nullptr) != CURLM_OK) {
      throw HttpError(kHttpErrInternal);
    }
  }
}

void CurlRequest::CollectResult() {
  int left = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
      transferDone_ = true;
      result_ = message->data.result;
    }
  }
}

void CurlRequest::StopTransfer() {
  // Removing an unfinished transfer closes its connection.
  if (attached_) curl_multi_remove_handle(multi_, easy_);
  attached_ = false;
}

void CurlRequest::CheckAnswered() {
  if (closed_) throw HttpError(kHttpErrOperationCancelled);
  if (!sent_) throw HttpError(kHttpErrInvalidHandleState);
}

uint32_t CurlRequest::StatusCode() {
  CheckAnswered();
  return status_;
}

std::wstring CurlRequest::RawHeaders() {
  CheckAnswered();
  std::string raw;
  for (const std::string& line : headerLines_) raw += line + "\r\n";
  raw += "\r\n";
  return Utf8ToWide(raw);
}

size_t CurlRequest::ReadBody(char* buffer, size_t max) {
  Activity activity(*this);
  CheckAnswered();
  if (buffer == nullptr || max == 0 || bodyEnded_) return 0;
  struct Reader {
    CurlRequest& request;
    ~Reader() { request.readBuffer_ = nullptr; }
  } reader{*this};
  readBuffer_ = buffer;
  readMax_ = max;
  readCount_ = std::min(max, spill_.size());
  std::memcpy(buffer, spill_.data(), readCount_);
  spill_.erase(0, readCount_);
  if (bodyHeld_ && readCount_ < readMax_) {
    bodyHeld_ = false;
    // Hands the held bytes to OnBody, which now has a buffer to fill.
    if (curl_easy_pause(easy_, CURLPAUSE_CONT) != CURLE_OK) throw HttpError(kHttpErrInternal);
  }
  if (!transferDone_ && readCount_ < readMax_) {
    Drive([this] { return readCount_ == readMax_; });
  }
  // A full buffer leaves the rest of the body for the next read; Close ends
  // the transfer when nobody asks for it.
  if (transferDone_ && spill_.empty() && !bodyHeld_) bodyEnded_ = true;
  if (result_ != CURLE_OK && readCount_ == 0) throw HttpError(HttpErrorCodeOf(result_));
  return readCount_;
}

size_t CurlRequest::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto& r = *static_cast<CurlRequest*>(self);
  const size_t length = size * count;
  r.lastProgress_ = Clock::now();
  std::string line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.compare(0, 5, "HTTP/") == 0) {
    // A new answer: curl's authenticated resend or the one after an interim.
    r.headerLines_.clear();
    r.status_ = ParseStatus(line);
    r.provisional_ = false;
    r.headersFinal_ = false;
  } else if (line.empty()) {
    if (r.status_ >= 100 && r.status_ < 200) return length;  // interim: another block follows
    if (r.status_ == 401 && r.heldCredentials_) {
      // curl may answer this challenge with a new request; it is final only
      // if a body or the end of the transfer follows instead.
      r.provisional_ = true;
      if (++r.challenges_ == 1) r.answerable_ = r.MayAnswerChallenge();
    } else {
      r.headersFinal_ = true;
    }
    return length;
  }
  r.headerLines_.push_back(std::move(line));
  return length;
}

size_t CurlRequest::OnBody(char* data, size_t size, size_t count, void* self) {
  auto& r = *static_cast<CurlRequest*>(self);
  const size_t length = size * count;
  r.lastProgress_ = Clock::now();
  // Body bytes belong to the final answer (curl skips a challenge's body).
  r.headersFinal_ = true;
  if (r.readBuffer_ == nullptr || r.readCount_ == r.readMax_) {
    // No room: curl keeps these bytes until the next ReadBody asks for them.
    r.bodyHeld_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  const size_t take = std::min(length, r.readMax_ - r.readCount_);
  std::memcpy(r.readBuffer_ + r.readCount_, data, take);
  r.readCount_ += take;
  // curl takes a chunk whole or not at all: what did not fit waits here.
  r.spill_.assign(data + take, length - take);
  return length;
}

bool CurlRequest::MayAnswerChallenge() const {
  static const std::string kName = "www-authenticate";
  std::vector<std::string> values;
  for (const std::string& line : headerLines_) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos || !SameName(line.substr(0, colon), kName)) continue;
    values.push_back(line.substr(colon + 1));
  }
  detail::AuthChallenge chosen;
  if (!detail::ChooseChallenge(values, chosen)) return false;
  if (chosen.scheme == detail::AuthChallenge::Scheme::kBasic) return true;
  // curl's Digest answer quotes the user name as it is: a line break in it
  // would end the header line.
  if (target_.user.find_first_of("\r\n") != std::string::npos) return false;
  // curl answers the first Digest challenge it reads; that must be the one
  // chosen here, or curl's answer would be weaker or unsound.
  for (const detail::OfferedChallenge& offered : detail::ParseChallenges(values)) {
    if (offered.scheme != "digest") continue;
    return offered.answerable && offered.challenge.algorithm == chosen.algorithm &&
           offered.challenge.nonce == chosen.nonce && offered.challenge.realm == chosen.realm;
  }
  return false;
}

int CurlRequest::OnPrerequest(void* self, char* /*remoteIp*/, char* /*localIp*/, int /*remotePort*/,
                              int /*localPort*/) {
  auto& r = *static_cast<CurlRequest*>(self);
  ++r.requestsSent_;
  // The first request, and the one answer to its challenge; never another.
  if (r.requestsSent_ == 1 || (r.requestsSent_ == 2 && r.challenges_ == 1 && r.answerable_)) {
    return CURL_PREREQFUNC_OK;
  }
  r.challengeCut_ = true;
  return CURL_PREREQFUNC_ABORT;
}

int CurlRequest::OnProgress(void* self, curl_off_t /*downTotal*/, curl_off_t downNow,
                            curl_off_t /*upTotal*/, curl_off_t upNow) {
  auto& r = *static_cast<CurlRequest*>(self);
  if (downNow != r.lastDown_ || upNow != r.lastUp_) {
    r.lastDown_ = downNow;
    r.lastUp_ = upNow;
    r.lastProgress_ = Clock::now();
  }
  return r.closed_ ? 1 : 0;
}

}  // namespace platform::posix
