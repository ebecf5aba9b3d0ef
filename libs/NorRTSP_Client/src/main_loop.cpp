/*
 * Runs one GLib main loop on its own thread and lets other threads hand it work: Post queues a
 * function and returns, Run also waits until it has finished. The first call to Instance creates
 * the loop and returns once its thread has started.
 */
#include "main_loop.h"

#include <gst/gst.h>
#include <pthread.h>

#include <future>

namespace norrtsp {
namespace {

// Exceptions are swallowed because they must not unwind through GLib's C code. Returning
// G_SOURCE_REMOVE makes the source run once.
gboolean RunPosted(gpointer data) {
  try {
    (*static_cast<std::function<void()>*>(data))();
  } catch (...) {
  }
  return G_SOURCE_REMOVE;
}

void DeletePosted(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

MainLoop& MainLoop::Instance() {
  // Never destroyed: a joinable thread must not meet a static destructor at exit.
  static MainLoop* const instance = new MainLoop();
  return *instance;
}

MainLoop::MainLoop() {
  gst_init(nullptr, nullptr);
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  std::promise<void> started;
  std::future<void> running = started.get_future();
  thread_ = std::thread([this, &started] {
    pthread_setname_np(pthread_self(), "rtsp-loop");
    g_main_context_push_thread_default(context_);
    started.set_value();
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
  // The thread uses the local promise by reference, so the constructor waits for its signal.
  running.wait();
}

void MainLoop::Post(std::function<void()> fn) {
  GSource* source = g_idle_source_new();
  // Idle sources default to a lower priority, which would let timeouts and other events delay
  // posted work.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, RunPosted, new std::function<void()>(std::move(fn)), DeletePosted);
  g_source_attach(source, context_);
  g_source_unref(source);
}

void MainLoop::Run(const std::function<void()>& fn) {
  // Waiting on the loop thread for work queued to that same thread would deadlock.
  if (InLoopThread()) {
    fn();
    return;
  }
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  Post([&fn, &done] {
    try {
      fn();
    } catch (...) {
    }
    // Set even when fn threw, so the waiting caller is released; the exception does not reach it.
    done.set_value();
  });
  finished.wait();
}

GSource* MainLoop::AddTimeout(unsigned intervalMs, GSourceFunc fn, gpointer data) {
  GSource* source = g_timeout_source_new(intervalMs);
  g_source_set_callback(source, fn, data, nullptr);
  g_source_attach(source, context_);
  return source;
}

}  // namespace norrtsp
