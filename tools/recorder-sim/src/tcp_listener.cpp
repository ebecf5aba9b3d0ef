/*
 * Opens IPv4 loopback sockets, polls them together and passes each accepted connection to the
 * handler registered with its socket. Run copies the descriptors into its poll array once, so Add
 * must come before Start. Handlers run on the polling thread, so a slow one holds up accepts on
 * every port and also delays Stop, which wakes the thread through an eventfd and joins it before
 * closing the sockets.
 */
#include "tcp_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace sim {
namespace {
constexpr std::chrono::milliseconds kBackoff{50};
}

int ListenLoopback(uint16_t port, uint16_t& boundPort) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
    // Saved before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                             std::strerror(err));
  }
  // For port 0 the kernel picks the port at bind, so the real number is read back here.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  boundPort = ntohs(addr.sin_port);
  return fd;
}

TcpListener::TcpListener() : wakeFd_(::eventfd(0, EFD_CLOEXEC)) {
  if (wakeFd_ < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
}

TcpListener::~TcpListener() {
  Stop();
  ::close(wakeFd_);
}

void TcpListener::Add(int listenFd, Handler handler) {
  entries_.push_back({listenFd, std::move(handler)});
}

void TcpListener::Start() {
  thread_ = std::thread([this] { Run(); });
}

void TcpListener::Stop() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    // Run never reads the counter, so the eventfd stays readable and the wake-up holds even if
    // written before the first poll.
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    thread_.join();
  }
  for (Entry& e : entries_) {
    if (e.fd >= 0) ::close(e.fd);
    // Lets the destructor call Stop again without closing a descriptor number that has since been
    // reused.
    e.fd = -1;
  }
}

void TcpListener::Run() {
  std::vector<pollfd> fds;
  fds.push_back({wakeFd_, POLLIN, 0});
  for (const Entry& e : entries_) fds.push_back({e.fd, POLLIN, 0});
  for (;;) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;
    // Slot 0 is the eventfd, so fds[1] pairs with entries_[0].
    for (size_t i = 1; i < fds.size(); ++i) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      sockaddr_in peer{};
      socklen_t len = sizeof peer;
      const int fd = ::accept4(fds[i].fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
      if (fd < 0) {
        // Out of descriptors: give closing connections a moment instead of spinning.
        if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(kBackoff);
        continue;
      }
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      char ip[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
      try {
        // A handler that returns normally keeps fd; one that throws must leave it open, because
        // the catch closes it.
        entries_[i - 1].handler(fd, ip, ntohs(peer.sin_port));
      } catch (...) {
        ::close(fd);
      }
    }
  }
}

}  // namespace sim
