// The bundled recorder simulator as a child process on loopback.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class SimulatorProcess {
 public:
  SimulatorProcess() = default;
  ~SimulatorProcess();  // stops the child
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  struct Settings {
    std::string program;
    std::string model;
    std::string user;
    std::string password;
    bool echo = false;  // copy the simulator's output to standard error
    uint32_t readyTimeoutMs = 15000;
    int count = 1;                       // recorders, each on ports of its own
    std::vector<std::string> extraArgs;  // further command-line options
  };

  // Starts the program on loopback ports of its choice and waits for the
  // ready line that names them.
  bool Start(const Settings& settings, std::string& error);
  void Stop();

  uint16_t HttpPort() const { return httpPort_; }
  uint16_t RtspPort() const { return rtspPort_; }
  // Every recorder's HTTP port, in the simulator's order.
  const std::vector<uint16_t>& HttpPorts() const { return httpPorts_; }
  const std::string& ReadyLine() const { return readyLine_; }

 private:
  void Drain(bool echo);

  pid_t pid_ = -1;
  int out_ = -1;  // the child's standard output
  std::thread drain_;
  std::atomic<bool> stopping_{false};
  uint16_t httpPort_ = 0;
  uint16_t rtspPort_ = 0;
  std::vector<uint16_t> httpPorts_;
  std::string readyLine_;
};

// The ports a ready line names, or 0.
uint16_t HttpPortInReadyLine(const std::string& line);
uint16_t RtspPortInReadyLine(const std::string& line);
