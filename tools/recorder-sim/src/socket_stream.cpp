/*
 * Buffers what arrives on one client socket and hands it to the HTTP parser. ReadRequestHead runs
 * before the parser reads a request: it gathers the whole head in the buffer, keeps a copy and
 * leaves the bytes for read to deliver. Bytes of a following request stay buffered behind offset_
 * for the next call. Once swallowing is on, writes report success without touching the socket.
 */
#include "socket_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace sim {
namespace {
constexpr size_t kChunk = 8192;
// Tested before each receive, so the buffer can exceed it by up to one chunk.
constexpr size_t kHeadLimit = 64 * 1024;

// Starts at the first line break, so the request line is not searched. The name must be followed
// directly by a colon; case is ignored.
bool HasHeader(const std::string& head, const char* name) {
  const size_t n = std::char_traits<char>::length(name);
  size_t pos = head.find("\r\n");
  while (pos != std::string::npos && pos + 2 + n < head.size()) {
    const size_t start = pos + 2;
    if (head[start + n] == ':' &&
        std::equal(name, name + n, head.begin() + static_cast<std::ptrdiff_t>(start),
                   [](char a, char b) {
                     return std::tolower(static_cast<unsigned char>(a)) ==
                            std::tolower(static_cast<unsigned char>(b));
                   })) {
      return true;
    }
    pos = head.find("\r\n", start);
  }
  return false;
}

// False on time-out or error. An interrupted wait starts again with the full time-out.
bool WaitFor(int fd, short events, std::chrono::milliseconds timeout) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int n = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}
}  // namespace

void ArmReset(int fd) {
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

SocketStream::SocketStream(int fd, std::string peerIp, int peerPort, std::string alreadyRead,
                           std::chrono::milliseconds timeout)
    : fd_(fd),
      peerIp_(std::move(peerIp)),
      peerPort_(peerPort),
      buffer_(std::move(alreadyRead)),
      timeout_(timeout) {}

bool SocketStream::WaitReadable(std::chrono::milliseconds timeout) const {
  // Buffered bytes have already left the socket, so poll alone would not report them.
  return offset_ < buffer_.size() || WaitFor(fd_, POLLIN, timeout);
}

bool SocketStream::is_readable() const {
  return WaitReadable(timeout_);
}

bool SocketStream::is_writable() const {
  return swallow_ || WaitFor(fd_, POLLOUT, timeout_);
}

// May return fewer bytes than asked. Gives 0 when the peer closed and -1 on time-out or error.
ssize_t SocketStream::read(char* ptr, size_t size) {
  if (offset_ >= buffer_.size()) {
    if (!WaitFor(fd_, POLLIN, timeout_)) return -1;
    buffer_.resize(kChunk);
    ssize_t n;
    do {
      n = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      // The buffer was stretched to kChunk for recv; without clearing, the next read would deliver
      // that filler as data.
      buffer_.clear();
      offset_ = 0;
      return n;
    }
    buffer_.resize(static_cast<size_t>(n));
    offset_ = 0;
  }
  const size_t n = std::min(size, buffer_.size() - offset_);
  std::copy_n(buffer_.data() + offset_, n, ptr);
  offset_ += n;
  return static_cast<ssize_t>(n);
}

ssize_t SocketStream::write(const char* ptr, size_t size) {
  if (swallow_) return static_cast<ssize_t>(size);
  size_t sent = 0;
  while (sent < size) {
    if (!WaitFor(fd_, POLLOUT, timeout_)) return -1;
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that could
    // end the process.
    const ssize_t n = ::send(fd_, ptr + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    sent += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

bool SocketStream::ReadRequestHead() {
  head_.clear();
  // Drops only what was consumed; the start of the next request may already be here.
  buffer_.erase(0, offset_);
  offset_ = 0;
  size_t end;
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (buffer_.size() > kHeadLimit || !WaitFor(fd_, POLLIN, timeout_)) return false;
    char chunk[kChunk];
    ssize_t n;
    do {
      n = ::recv(fd_, chunk, sizeof chunk, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
  head_ = buffer_.substr(0, end + 4);
  if (!HasHeader(head_, "Content-Length") && !HasHeader(head_, "Transfer-Encoding")) {
    // Goes between the last header's line break and the blank line. For "GET / HTTP/1.1", "Host:
    // a" and the blank line, end is 23 and the insertion is at 25. head_ was copied before, so it
    // stays as received.
    buffer_.insert(end + 2, "Content-Length: 0\r\n");
  }
  return true;
}

void SocketStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  ip = peerIp_;
  port = peerPort_;
}

void SocketStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ip = "127.0.0.1";
  port = 0;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    ip = text;
    port = ntohs(addr.sin_port);
  }
}

// Only sets flags; the socket stays open until its owner sees resetRequested.
void SocketStream::Reset() {
  swallow_ = true;
  reset_ = true;
}

}  // namespace sim
