#pragma once

// The HTTP server's view of one client connection: buffered reads with a time-out, the raw
// bytes of the current request kept for the request log, and a switch that swallows the
// answer so that a fault can reset the connection instead.

#include <httplib.h>

#include <chrono>
#include <string>

namespace sim {

class SocketStream : public httplib::Stream {
 public:
  SocketStream(int fd, std::string peerIp, int peerPort, std::string alreadyRead,
               std::chrono::milliseconds timeout);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return fd_; }

  bool WaitReadable(std::chrono::milliseconds timeout) const;
  // Reads the next request's head. A request without Content-Length or Transfer-Encoding has
  // no body, so "Content-Length: 0" is added to what the parser sees; the parser would
  // otherwise read until the client closes. False when no complete head arrives.
  bool ReadRequestHead();
  const std::string& head() const { return head_; }  // the head as it arrived

  void SwallowAnswer() { swallow_ = true; }
  bool swallowing() const { return swallow_; }
  void Reset();  // close with RST once the request is done

  bool resetRequested() const { return reset_; }

 private:
  int fd_;
  std::string peerIp_;
  int peerPort_;
  std::string buffer_;
  size_t offset_ = 0;
  std::chrono::milliseconds timeout_;
  std::string head_;
  bool swallow_ = false;
  bool reset_ = false;
};

// Sets SO_LINGER to zero so that closing fd sends a reset.
void ArmReset(int fd);

}  // namespace sim
