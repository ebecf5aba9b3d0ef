/*
 * Runs one GLib main loop on its own thread and shares it among all holders. Acquire starts it for
 * the first holder, and releasing the last reference stops it. Other threads hand work over with
 * Post, or with Run when they need it finished.
 */
#include "gst_runtime.h"

#include <gst/gst.h>

#include <future>
#include <mutex>

namespace sim {
namespace {

std::mutex gMutex;
// Weak, so this global does not itself keep the runtime alive.
std::weak_ptr<GstRuntime> gRuntime;

gboolean RunPosted(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  // An exception must not unwind through GLib's C frames.
  try {
    (*fn)();
  } catch (...) {
  }
  return G_SOURCE_REMOVE;
}

void DeletePosted(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

std::shared_ptr<GstRuntime> GstRuntime::Acquire() {
  std::lock_guard<std::mutex> lock(gMutex);
  std::shared_ptr<GstRuntime> runtime = gRuntime.lock();
  if (!runtime) {
    runtime.reset(new GstRuntime());
    gRuntime = runtime;
  }
  return runtime;
}

GstRuntime::GstRuntime() {
  gst_init(nullptr, nullptr);
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  std::promise<void> running;
  std::future<void> started = running.get_future();
  thread_ = std::thread([this, &running] {
    g_main_context_push_thread_default(context_);
    g_main_context_invoke(
        context_,
        [](gpointer p) -> gboolean {
          static_cast<std::promise<void>*>(p)->set_value();
          return G_SOURCE_REMOVE;
        },
        &running);
    g_main_loop_run(loop_);
    // Let sources queued by the last teardown run before the context goes.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
  });
  started.wait();
}

GstRuntime::~GstRuntime() {
  // Posted, not called directly: a quit issued before g_main_loop_run begins would be lost.
  Post([this] { g_main_loop_quit(loop_); });
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

void GstRuntime::Post(std::function<void()> fn) {
  GSource* source = g_idle_source_new();
  // Idle sources default to a lower priority and would wait behind other loop work.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, RunPosted, new std::function<void()>(std::move(fn)), DeletePosted);
  g_source_attach(source, context_);
  g_source_unref(source);
}

void GstRuntime::Run(const std::function<void()>& fn) {
  // Waiting here on the loop thread would deadlock, as nothing could dispatch the posted call.
  if (InLoopThread()) {
    fn();
    return;
  }
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  Post([&] {
    // done must be set even when fn throws, or the caller waits forever.
    try {
      fn();
    } catch (...) {
    }
    done.set_value();
  });
  finished.wait();
}

bool GstRuntime::InLoopThread() const {
  return std::this_thread::get_id() == thread_.get_id();
}

}  // namespace sim
