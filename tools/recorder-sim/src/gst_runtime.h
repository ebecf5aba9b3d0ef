#pragma once

// GStreamer for the whole process: initialised once, with one GLib main loop on one thread
// that serves the RTSP clients and media of every recorder. It lives while a recorder's RTSP
// service holds it.

#include <glib.h>

#include <functional>
#include <memory>
#include <thread>

namespace sim {

class GstRuntime {
 public:
  static std::shared_ptr<GstRuntime> Acquire();
  ~GstRuntime();
  GstRuntime(const GstRuntime&) = delete;
  GstRuntime& operator=(const GstRuntime&) = delete;

  GMainContext* context() const { return context_; }
  // Runs fn on the loop thread, in the order of the calls; Run waits for it.
  void Post(std::function<void()> fn);
  void Run(const std::function<void()>& fn);
  bool InLoopThread() const;

 private:
  GstRuntime();

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

}  // namespace sim
