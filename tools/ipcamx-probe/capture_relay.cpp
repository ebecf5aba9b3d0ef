#include "capture_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <json/json.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sstream>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kHeadLimit = 64u << 10;
constexpr size_t kBodyLimit = 32u << 20;
constexpr int kConnectTimeoutMs = 5000;
constexpr int kIdleTimeoutMs = 60000;
// A request the plug-in drops sooner than this was cut by its release, not stalled.
constexpr double kAbandonedWithinMs = 1000;  // a kept-alive plug-in connection with nothing to send

double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

bool SameName(const std::string& a, const char* b) {
  return a.size() == std::strlen(b) && std::equal(a.begin(), a.end(), b, [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string Header(const HeaderList& headers, const char* name) {
  for (const auto& [key, value] : headers) {
    if (SameName(key, name)) return value;
  }
  return {};
}

bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Bytes read from one socket, kept until a parser takes them.
struct Stream {
  int fd = -1;
  std::string buf;
  bool reset = false;  // the last read ended in a reset rather than an orderly close

  enum Read { kData, kClosed, kTimedOut, kGaveUp };
  // One read, waiting up to timeoutMs; with watch >= 0, gives up when that
  // socket's peer closes meanwhile (the plug-in abandoned the request).
  Read Fill(int timeoutMs, int watch = -1) {
    pollfd p[2] = {{fd, POLLIN, 0}, {watch, POLLRDHUP, 0}};
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return kTimedOut;
      const int ready = ::poll(p, watch >= 0 ? 2 : 1, static_cast<int>(std::min<long>(left, 200)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return kClosed;
      if (watch >= 0 && (p[1].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return kGaveUp;
      if (ready == 0 || (p[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char chunk[16384];
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        reset = n < 0 && errno == ECONNRESET;
        return kClosed;
      }
      buf.append(chunk, static_cast<size_t>(n));
      return kData;
    }
  }
};

struct Head {
  std::string first;
  HeaderList headers;
};

Head ParseHead(const std::string& text) {
  Head head;
  size_t pos = text.find("\r\n");
  head.first = text.substr(0, pos);
  while (pos != std::string::npos && pos + 2 < text.size()) {
    const size_t start = pos + 2;
    pos = text.find("\r\n", start);
    const std::string line = text.substr(start, pos == std::string::npos ? pos : pos - start);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t v = colon + 1;
    while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
    head.headers.emplace_back(line.substr(0, colon), line.substr(v));
  }
  return head;
}

std::optional<size_t> ContentLength(const HeaderList& headers) {
  const std::string text = Header(headers, "Content-Length");
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
  if (end == text.c_str() || n > kBodyLimit) return std::nullopt;
  return static_cast<size_t>(n);
}

bool Contains(const std::string& value, const char* word) {
  std::string lower = value;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(word) != std::string::npos;
}

int ConnectTo(const std::string& host, uint16_t port, std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) {
    error = std::string("cannot resolve ") + host + ": " + ::gai_strerror(rc);
    return -1;
  }
  int fd = -1;
  error = "no address";
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int result = ::connect(fd, a->ai_addr, a->ai_addrlen);
    if (result < 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      result = ::poll(&p, 1, kConnectTimeoutMs) == 1 ? 0 : -1;
      int soError = result == 0 ? 0 : ETIMEDOUT;
      socklen_t len = sizeof soError;
      if (result == 0) ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len);
      if (soError != 0) {
        errno = soError;
        result = -1;
      }
    }
    if (result < 0) {
      error = std::strerror(errno);
      ::close(fd);
      fd = -1;
      continue;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  ::freeaddrinfo(found);
  return fd;
}

int ListenLoopback(uint16_t& port, std::string& error) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, 64) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    error = std::string("relay cannot listen on loopback: ") + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

bool IsRtsp(const std::string& requestLine) {
  return requestLine.size() > 9 &&
         (requestLine.compare(requestLine.size() - 9, 9, " RTSP/1.0") == 0 ||
          requestLine.compare(requestLine.size() - 9, 9, " RTSP/2.0") == 0);
}

// Visible bytes of a garbled answer, for the failure text.
std::string Printable(const std::string& bytes) {
  std::string out;
  for (char c : bytes.substr(0, 40)) {
    out += std::isprint(static_cast<unsigned char>(c)) ? c : '.';
  }
  return out;
}

}  // namespace

CaptureRelay::CaptureRelay(std::string host, uint16_t port, CaptureRecord& record)
    : host_(std::move(host)), port_(port), record_(record) {}

CaptureRelay::~CaptureRelay() {
  Stop();
}

bool CaptureRelay::Start(std::string& error) {
  httpListener_ = ListenLoopback(httpPort_, error);
  if (httpListener_ < 0) return false;
  rtspListener_ = ListenLoopback(rtspPort_, error);
  if (rtspListener_ < 0) {
    ::close(httpListener_);
    httpListener_ = -1;
    return false;
  }
  acceptor_ = std::thread([this] {
    pollfd p[2] = {{httpListener_, POLLIN, 0}, {rtspListener_, POLLIN, 0}};
    while (!stopping_.load()) {
      if (::poll(p, 2, 100) <= 0) continue;
      if ((p[0].revents & POLLIN) != 0) Accept(httpListener_, false);
      if ((p[1].revents & POLLIN) != 0) Accept(rtspListener_, true);
    }
  });
  return true;
}

void CaptureRelay::Accept(int listener, bool rtsp) {
  const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (client >= 0) Spawn(client, rtsp);
}

void CaptureRelay::Spawn(int client, bool rtsp) {
  std::lock_guard<std::mutex> guard(mutex_);
  open_.push_back(client);
  workers_.emplace_back([this, client, rtsp] {
    if (rtsp) {
      ServeRtsp(client);
    } else {
      ServeHttp(client);
    }
    std::lock_guard<std::mutex> closing(mutex_);
    open_.erase(std::remove(open_.begin(), open_.end(), client), open_.end());
    ::close(client);
  });
}

void CaptureRelay::Stop() {
  if (stopping_.exchange(true)) return;
  if (acceptor_.joinable()) acceptor_.join();
  if (httpListener_ >= 0) ::close(httpListener_);
  if (rtspListener_ >= 0) ::close(rtspListener_);
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  for (std::thread& t : workers) t.join();
}

std::string CaptureRelay::ForPlugin(const std::string& path, const std::string& body) {
  const bool netBase = path == "/API/NetworkConfig/NetBase/Get";
  const bool state = path == "/API/SystemInfo/Network/Get";
  if (!netBase && !state) return body;
  Json::Value root;
  Json::CharReaderBuilder reader;
  std::string ignored;
  std::istringstream in(body);
  if (!Json::parseFromStream(reader, in, &root, &ignored) || !root.isObject()) return body;
  Json::Value& data = root["data"];
  if (!data.isObject()) return body;
  const std::string relay = std::to_string(rtspPort_);
  bool changed = false;
  if (netBase && data["port"].isArray()) {
    for (Json::Value& service : data["port"]) {
      if (!service.isObject() || !service["service"].isString() ||
          !Contains(service["service"].asString(), "rtsp") || !service["internal_port"].isInt()) {
        continue;
      }
      const int port = service["internal_port"].asInt();
      if (port <= 0 || port > 65535) continue;
      recorderRtsp_ = static_cast<uint16_t>(port);
      service["internal_port"] = rtspPort_;
      if (service.isMember("external_port")) service["external_port"] = rtspPort_;
      if (data["rtsp_url"].isString()) {
        std::string url = data["rtsp_url"].asString();
        const std::string from = ":" + std::to_string(port) + "/";
        for (size_t at = url.find(from); at != std::string::npos; at = url.find(from, at + 1)) {
          url.replace(at, from.size(), ":" + relay + "/");
        }
        data["rtsp_url"] = url;
      }
      changed = true;
    }
  }
  if (state && data["port"].isObject() && data["port"]["rtsp"].isString()) {
    const std::string text = data["port"]["rtsp"].asString();
    const int port = std::atoi(text.c_str());
    if (port > 0 && port <= 65535) {
      recorderRtsp_ = static_cast<uint16_t>(port);
      data["port"]["rtsp"] = relay + "," + relay;
      changed = true;
    }
  }
  if (!changed) return body;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = "";
  return Json::writeString(writer, root);
}

void CaptureRelay::ServeHttp(int client) {
  Stream down{client, {}, false};
  Stream up;
  auto closeUp = [&] {
    if (up.fd < 0) return;
    std::lock_guard<std::mutex> guard(mutex_);
    open_.erase(std::remove(open_.begin(), open_.end(), up.fd), open_.end());
    ::close(up.fd);
    up = Stream{};
  };
  while (!stopping_.load()) {
    size_t headEnd = std::string::npos;
    while ((headEnd = down.buf.find("\r\n\r\n")) == std::string::npos) {
      if (down.buf.size() > kHeadLimit || down.Fill(kIdleTimeoutMs) != Stream::kData) {
        closeUp();
        return;
      }
    }
    const Head request = ParseHead(down.buf.substr(0, headEnd));
    if (IsRtsp(request.first)) {
      // A recorder may serve RTSP on its HTTP port too: relayed, not recorded.
      closeUp();
      Pump(client, port_, down.buf);
      return;
    }
    down.buf.erase(0, headEnd + 4);
    const size_t length = ContentLength(request.headers).value_or(0);
    // A client that asks to be told to go on gets that from the relay; the
    // recorder then sees the whole request at once.
    const bool expects = Contains(Header(request.headers, "Expect"), "100-continue");
    if (expects && down.buf.size() < length && !SendAll(client, "HTTP/1.1 100 Continue\r\n\r\n")) {
      closeUp();
      return;
    }
    while (down.buf.size() < length) {
      if (down.Fill(kIdleTimeoutMs) != Stream::kData) {
        closeUp();
        return;
      }
    }
    const auto started = Clock::now();
    CapturedExchange x;
    x.atMs = std::chrono::duration<double, std::milli>(started - start_).count();
    const size_t sp1 = request.first.find(' ');
    const size_t sp2 = request.first.rfind(' ');
    x.method = request.first.substr(0, sp1);
    x.target =
        sp1 == std::string::npos ? std::string() : request.first.substr(sp1 + 1, sp2 - sp1 - 1);
    x.version = sp2 == std::string::npos ? std::string() : request.first.substr(sp2 + 1);
    x.requestHeaders = request.headers;
    x.requestBody = down.buf.substr(0, length);
    down.buf.erase(0, length);
    const std::string path = x.target.substr(0, x.target.find('?'));

    // Forwarded as it came, with the recorder's own Host.
    std::string forward = request.first + "\r\n";
    for (const auto& [name, value] : request.headers) {
      if (SameName(name, "Expect")) continue;
      forward += name + ": " +
                 (SameName(name, "Host") ? host_ + ":" + std::to_string(port_) : value) + "\r\n";
    }
    forward += "\r\n" + x.requestBody;
    bool sent = false;
    // A kept-alive recorder connection may have been closed while idle: one
    // fresh connection then, as any HTTP client does.
    for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
      const bool reused = up.fd >= 0;
      if (!reused) {
        std::string error;
        up.fd = ConnectTo(host_, port_, error);
        if (up.fd < 0) {
          x.failed = "could not connect to the recorder: " + error;
          break;
        }
        std::lock_guard<std::mutex> guard(mutex_);
        open_.push_back(up.fd);
      }
      sent = SendAll(up.fd, forward);
      if (!sent) {
        closeUp();
        if (!reused) x.failed = "the recorder closed the connection before the request was sent";
      }
    }
    if (!sent) {
      x.durationMs = MsSince(started);
      record_.Add(std::move(x));
      return;
    }

    // The answer: head, then body by length, by chunks or up to the close.
    std::string fail;
    Stream::Read last = Stream::kData;
    std::string raw = up.buf;  // every byte of this answer, for a failed one
    auto more = [&] {
      const size_t before = up.buf.size();
      last = up.Fill(static_cast<int>(std::chrono::milliseconds(kAnswerTimeout).count()), client);
      if (last == Stream::kData) raw.append(up.buf, before, std::string::npos);
      return last == Stream::kData;
    };
    auto why = [&](const std::string& part) {
      const size_t got = up.buf.size();
      switch (last) {
        case Stream::kGaveUp:
          return "no whole answer before the plug-in gave up after " +
                 std::to_string(static_cast<long>(MsSince(started))) + " ms (" + part + ", " +
                 std::to_string(got) + " bytes seen)";
        case Stream::kTimedOut:
          return "no whole answer within " + std::to_string(kAnswerTimeout.count()) + " s (" +
                 part + ")";
        default:
          return std::string(up.reset ? "the recorder reset" : "the recorder closed") +
                 " the connection after " + std::to_string(got) + " bytes of the answer (" + part +
                 ")";
      }
    };
    size_t answerEnd = std::string::npos;
    while (fail.empty()) {
      while ((answerEnd = up.buf.find("\r\n\r\n")) == std::string::npos && fail.empty()) {
        if (up.buf.size() > kHeadLimit) {
          fail = "the answer's head is longer than " + std::to_string(kHeadLimit) + " bytes";
        } else if (!more()) {
          fail = why("in the head");
        }
      }
      // An interim answer ("100 Continue") is not the answer.
      const bool interim = up.buf.rfind("HTTP/1.", 0) == 0 && up.buf.size() > 9 && up.buf[9] == '1';
      if (!fail.empty() || !interim) break;
      up.buf.erase(0, answerEnd + 4);
    }
    Head answer;
    const std::string connection = Header(request.headers, "Connection");
    bool closeAfter = Contains(connection, "close") ||
                      (x.version == "HTTP/1.0" && !Contains(connection, "keep-alive"));
    if (fail.empty()) {
      answer = ParseHead(up.buf.substr(0, answerEnd));
      const bool http = answer.first.rfind("HTTP/1.", 0) == 0 && answer.first.size() >= 12 &&
                        std::isdigit(static_cast<unsigned char>(answer.first[9])) != 0;
      if (!http) {
        fail = "the answer is not HTTP (it starts \"" + Printable(up.buf) + "\")";
      } else {
        x.status = std::atoi(answer.first.c_str() + 9);
        x.reason = answer.first.size() > 13 ? answer.first.substr(13) : std::string();
        x.answerHeaders = answer.headers;
        up.buf.erase(0, answerEnd + 4);
      }
    }
    if (fail.empty()) {
      closeAfter = closeAfter || Contains(Header(answer.headers, "Connection"), "close");
      const bool bodyless =
          x.method == "HEAD" || x.status / 100 == 1 || x.status == 204 || x.status == 304;
      const std::optional<size_t> declared = ContentLength(answer.headers);
      if (bodyless) {
        // nothing follows the head
      } else if (Contains(Header(answer.headers, "Transfer-Encoding"), "chunked")) {
        while (fail.empty()) {
          const size_t line = up.buf.find("\r\n");
          if (line == std::string::npos) {
            if (!more()) fail = why("in a chunk");
            continue;
          }
          const size_t size = std::strtoul(up.buf.c_str(), nullptr, 16);
          if (size > kBodyLimit || x.answerBody.size() + size > kBodyLimit) {
            fail = "the answer's body is larger than " + std::to_string(kBodyLimit) + " bytes";
            break;
          }
          if (up.buf.size() < line + 2 + size + 2) {
            if (!more()) fail = why("in a chunk");
            continue;
          }
          x.answerBody += up.buf.substr(line + 2, size);
          up.buf.erase(0, line + 2 + size + 2);
          if (size == 0) break;
        }
      } else if (declared) {
        while (up.buf.size() < *declared && fail.empty()) {
          if (!more()) fail = why("in the body");
        }
        if (fail.empty()) {
          x.answerBody = up.buf.substr(0, *declared);
          up.buf.erase(0, *declared);
        }
      } else {
        while (up.buf.size() <= kBodyLimit && more()) {
        }
        if (last != Stream::kClosed || up.reset) fail = why("in a body that ends at the close");
        x.answerBody = up.buf;
        up.buf.clear();
        closeAfter = true;
      }
    }
    x.durationMs = MsSince(started);
    if (!fail.empty()) {
      x.failed = fail;
      // A held poll ends when the plug-in disconnects, and a release cuts the
      // requests in flight: the recorder did nothing wrong. One it kept waiting
      // a second or more had stalled.
      x.abandoned =
          stopping_.load() || (last == Stream::kGaveUp &&
                               (path == "/API/Event/Check" || x.durationMs < kAbandonedWithinMs));
      if (stopping_.load()) x.failed = "the capture ended before the answer";
      // The plug-in sees what the recorder sent, then the same end.
      if (last != Stream::kGaveUp) {
        SendAll(client, raw);
        if (up.reset) {
          linger hard{1, 0};
          ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
      }
      record_.Add(std::move(x));
      closeUp();
      return;
    }
    x.answered = true;
    std::string out = answer.first + "\r\n";
    const std::string body = ForPlugin(path, x.answerBody);
    for (const auto& [name, value] : answer.headers) {
      if (SameName(name, "Content-Length") || SameName(name, "Transfer-Encoding")) continue;
      out += name + ": " + value + "\r\n";
    }
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    record_.Add(std::move(x));
    if (!SendAll(client, out) || closeAfter) {
      closeUp();
      return;
    }
  }
  closeUp();
}

void CaptureRelay::ServeRtsp(int client) {
  const uint16_t port = recorderRtsp_.load();
  if (port != 0) Pump(client, port, std::string());
}

void CaptureRelay::Pump(int client, uint16_t port, const std::string& first) {
  std::string error;
  const int up = ConnectTo(host_, port, error);
  if (up < 0) return;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    open_.push_back(up);
  }
  bool open = SendAll(up, first);
  pollfd p[2] = {{client, POLLIN, 0}, {up, POLLIN, 0}};
  char chunk[65536];
  while (open && !stopping_.load()) {
    const int ready = ::poll(p, 2, 200);
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2 && open && ready > 0; ++i) {
      if ((p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = ::recv(p[i].fd, chunk, sizeof chunk, 0);
      open = n > 0 && SendAll(p[1 - i].fd, std::string(chunk, static_cast<size_t>(n)));
    }
  }
  std::lock_guard<std::mutex> guard(mutex_);
  open_.erase(std::remove(open_.begin(), open_.end(), up), open_.end());
  ::close(up);
}
