#pragma once

// The one GLib main loop of the library, on a thread of its own: every
// pipeline is built, watched, torn down and reconnected here, so many streams
// share one thread besides GStreamer's streaming threads. It is started with
// the first client and lives as long as the process (the library is never
// unloaded).

#include <glib.h>

#include <functional>
#include <thread>

namespace norrtsp {

class MainLoop {
 public:
  static MainLoop& Instance();

  GMainContext* context() const { return context_; }
  bool InLoopThread() const { return std::this_thread::get_id() == thread_.get_id(); }

  // Runs fn on the loop thread later.
  void Post(std::function<void()> fn);
  // Runs fn on the loop thread and returns when it has run (at once on the loop thread).
  void Run(const std::function<void()>& fn);

  // A source on the loop's context; the caller owns the returned reference.
  GSource* AddTimeout(unsigned intervalMs, GSourceFunc fn, gpointer data);

 private:
  MainLoop();

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

}  // namespace norrtsp
