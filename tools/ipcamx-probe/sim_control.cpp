/*
 * Speaks minimal HTTP/1.0 to the simulator, with a new loopback connection for each call.
 * SimControl does the whole exchange; one wrapper keeps only the status, the other only the body.
 */
#include "sim_control.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kTimeoutSeconds = 5;
constexpr size_t kAnswerLimit = 16u << 20;

// Owns the descriptor, so every early return in SimControl closes it. Not copyable, as two owners
// would close it twice.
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
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a closed peer an
    // error instead of a SIGPIPE that would end the probe.
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int PostSimControl(uint16_t port, const std::string& path, const std::string& body) {
  return SimControl(port, "POST", path, body, nullptr);
}

int SimControl(uint16_t port, const std::string& method, const std::string& path,
               const std::string& body, std::string* answer) {
  Socket socket;
  if (socket.fd() < 0) return 0;
  timeval timeout{kTimeoutSeconds, 0};
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  ::setsockopt(socket.fd(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket.fd(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    return 0;
  }
  const std::string request = method + " " + path +
                              " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                              "Content-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  if (!SendAll(socket.fd(), request)) return 0;
  // HTTP/1.0: the answer ends where the simulator closes.
  std::string reply;
  char buffer[4096];
  // Without an answer only the status line matters, so 64 bytes are enough. The limit is checked
  // before each read, so the reply can exceed it by up to one buffer.
  const size_t limit = answer != nullptr ? kAnswerLimit : 64;
  while (reply.size() < limit) {
    const ssize_t n = ::recv(socket.fd(), buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    reply.append(buffer, static_cast<size_t>(n));
  }
  if (answer != nullptr) {
    const size_t start = reply.find("\r\n\r\n");
    *answer = start == std::string::npos ? std::string() : reply.substr(start + 4);
  }
  // "HTTP/1.x NNN ..."
  const size_t space = reply.find(' ');
  // In "HTTP/1.0 200 OK" the first space is at index 8; atoi reads 200 from there and stops at the
  // next space.
  return space != std::string::npos ? std::atoi(reply.c_str() + space + 1) : 0;
}

std::string GetSimControl(uint16_t port, const std::string& path) {
  // SimControl leaves the answer untouched when it fails before reading, so this stays empty then.
  std::string answer;
  SimControl(port, "GET", path, std::string(), &answer);
  return answer;
}
