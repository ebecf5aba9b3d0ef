// The recording relay of ipcamx-probe capture: an HTTP relay on loopback
// between the plug-in and the recorder that records every exchange whole,
// and a plain RTSP relay beside it so that video works while capturing
// (the recorder's RTSP port in its network answers is replaced by the
// relay's on the way to the plug-in; the record keeps the recorder's).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture_exchange.h"

class CaptureRelay {
 public:
  CaptureRelay(std::string host, uint16_t port, CaptureRecord& record);
  ~CaptureRelay();  // Stop
  CaptureRelay(const CaptureRelay&) = delete;
  CaptureRelay& operator=(const CaptureRelay&) = delete;

  // Listens on 127.0.0.1 (ephemeral ports); false with error set on failure.
  bool Start(std::string& error);
  // Ends every relayed connection and joins its thread; idempotent.
  void Stop();

  uint16_t HttpPort() const { return httpPort_; }
  uint16_t RtspPort() const { return rtspPort_; }
  // The recorder's RTSP port as its answers published it (0: none yet).
  uint16_t RecorderRtspPort() const { return recorderRtsp_.load(); }

  // Longest wait for a recorder's answer; past it the exchange is marked failed.
  static constexpr std::chrono::seconds kAnswerTimeout{120};

 private:
  void Accept(int listener, bool rtsp);
  void ServeHttp(int client);
  void ServeRtsp(int client);
  // Relays bytes both ways between client and the recorder's port until
  // either side closes; first goes to the recorder before anything else.
  void Pump(int client, uint16_t port, const std::string& first);
  void Spawn(int client, bool rtsp);
  // The answer body as the plug-in gets it: the RTSP port replaced by the relay's.
  std::string ForPlugin(const std::string& path, const std::string& body);

  const std::string host_;
  const uint16_t port_;
  CaptureRecord& record_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  int httpListener_ = -1, rtspListener_ = -1;
  uint16_t httpPort_ = 0, rtspPort_ = 0;
  std::atomic<uint16_t> recorderRtsp_{0};
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  std::mutex mutex_;  // guards open_ and workers_
  std::vector<int> open_;
  std::vector<std::thread> workers_;
};
