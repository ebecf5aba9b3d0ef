/*
 * Implements the probe's operating system layer with POSIX and Linux calls. Taking standard output
 * puts a pipe on descriptor 1 and keeps the original under another number; giving it back reverses
 * that. ReadPipe and ClosePipe serve the pipe's read end, which the caller owns. The other
 * functions stand alone and share no state.
 */
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "probe_platform.h"

void SetProcessEnv(const char* name, const std::string& value) {
  setenv(name, value.c_str(), 1);
}

std::string MakeTempFile(const std::string& prefix) {
  // mkstemp replaces the six X characters in place, so name holds the real path afterwards.
  std::string name = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return std::string();
  ::close(fd);
  return name;
}

unsigned long ProcessId() {
  return static_cast<unsigned long>(::getpid());
}

const char* BuildLimits() {
  return "";
}

bool IsTerminal(FILE* stream) {
  return ::isatty(::fileno(stream)) == 1;
}

bool TakeStandardOutput(TakenStdout& taken) {
  std::fflush(stdout);
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  // The copy gets a number of at least 3, so it cannot land on a standard descriptor that happens
  // to be closed.
  const int saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  FILE* own = saved >= 0 ? ::fdopen(saved, "w") : nullptr;
  if (own == nullptr || ::dup2(fds[1], STDOUT_FILENO) < 0) {
    if (own != nullptr) {
      std::fclose(own);
    } else if (saved >= 0) {
      ::close(saved);
    }
    ::close(fds[0]);
    ::close(fds[1]);
    return false;
  }
  ::close(fds[1]);
  taken.own = own;
  taken.readFd = fds[0];
  taken.savedFd = saved;
  return true;
}

// Closing own also closes savedFd, which it wraps, so descriptor 1 has to be restored first. A
// second call returns at once because own is then null; readFd stays open for the caller.
void GiveBackStandardOutput(TakenStdout& taken) {
  if (taken.own == nullptr) return;
  std::fflush(stdout);
  std::fflush(taken.own);
  ::dup2(taken.savedFd, STDOUT_FILENO);
  std::fclose(taken.own);
  taken.own = nullptr;
  taken.savedFd = -1;
}

long ReadPipe(int fd, char* buffer, size_t size, int timeoutMs) {
  pollfd item{fd, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&item, 1, timeoutMs);
    // A signal is no error here: the wait starts again with the full timeoutMs.
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return -1;
    if (ready == 0) return -2;
    const ssize_t n = ::read(fd, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? -1 : static_cast<long>(n);
  }
}

void ClosePipe(int fd) {
  if (fd >= 0) ::close(fd);
}

PortAnswer TryPort(const std::string& host, uint16_t port, int timeoutMs) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
    return PortAnswer::kUnknown;
  }
  PortAnswer answer = PortAnswer::kUnknown;
  // Only the first resolved address is tried. The socket does not block, so poll does the waiting
  // for connect.
  const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    if (::connect(fd, found->ai_addr, found->ai_addrlen) == 0) {
      answer = PortAnswer::kOpen;
    } else if (errno == EINPROGRESS) {
      pollfd item{fd, POLLOUT, 0};
      int ready = 0;
      do {
        ready = ::poll(&item, 1, timeoutMs);
      } while (ready < 0 && errno == EINTR);
      // A socket that polls ready only means the attempt has ended; SO_ERROR tells how, for
      // example ECONNREFUSED gives kRefused.
      int error = 0;
      socklen_t size = sizeof(error);
      if (ready == 0) {
        answer = PortAnswer::kSilent;
      } else if (ready > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0) {
        answer = error == 0              ? PortAnswer::kOpen
                 : error == ECONNREFUSED ? PortAnswer::kRefused
                 : error == ETIMEDOUT || error == EHOSTUNREACH || error == ENETUNREACH
                     ? PortAnswer::kSilent
                     : PortAnswer::kUnknown;
      }
    } else if (errno == ECONNREFUSED) {
      answer = PortAnswer::kRefused;
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return answer;
}
