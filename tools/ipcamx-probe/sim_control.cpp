#include "sim_control.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kTimeoutSeconds = 5;

class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// Connects to 127.0.0.1:port with bounded sends and receives.
bool ConnectLoopback(const Socket& socket, uint16_t port) {
  if (socket.fd() < 0) return false;
  timeval timeout{kTimeoutSeconds, 0};
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
}

}  // namespace

int PostSimControl(uint16_t port, const std::string& path, const std::string& body) {
  Socket socket;
  if (!ConnectLoopback(socket, port)) return 0;
  const std::string request = "POST " + path +
                              " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                              "Content-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  if (!SendAll(socket.fd(), request)) return 0;
  char buffer[64] = {};
  size_t got = 0;
  while (got < sizeof(buffer) - 1) {
    const ssize_t n = ::recv(socket.fd(), buffer + got, sizeof(buffer) - 1 - got, 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  // "HTTP/1.x NNN ..."
  const char* space = std::strchr(buffer, ' ');
  return space != nullptr ? std::atoi(space + 1) : 0;
}

std::string GetSimControl(uint16_t port, const std::string& path) {
  Socket socket;
  if (!ConnectLoopback(socket, port)) return {};
  if (!SendAll(socket.fd(), "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n")) return {};
  std::string response;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(socket.fd(), buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    response.append(buffer, static_cast<size_t>(n));
    if (response.size() > (1u << 22)) break;  // bounded
  }
  const size_t bodyAt = response.find("\r\n\r\n");
  return bodyAt == std::string::npos ? std::string() : response.substr(bodyAt + 4);
}
