#pragma once

// Listening sockets on 127.0.0.1 and the one thread that accepts on all of them. The thread
// sleeps in poll() until a client connects or Stop wakes it.

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace sim {

// A listening socket on 127.0.0.1:port (0: ephemeral). Throws std::runtime_error.
int ListenLoopback(uint16_t port, uint16_t& boundPort);

class TcpListener {
 public:
  using Handler = std::function<void(int fd, const std::string& peerIp, int peerPort)>;

  TcpListener();
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  void Add(int listenFd, Handler handler);  // takes the socket; before Start
  void Start();
  void Stop();  // joins the thread and closes the listening sockets

 private:
  void Run();

  struct Entry {
    int fd;
    Handler handler;
  };
  std::vector<Entry> entries_;
  int wakeFd_ = -1;
  std::thread thread_;
};

}  // namespace sim
