#include "platform/posix/curl_handle_pool.h"

#include <mutex>
#include <vector>

namespace platform::posix {
namespace {

// Enough for the requests that run at once in a busy host; beyond that
// handles are freed, so an idle process holds at most this many.
constexpr size_t kKept = 16;

struct Pool {
  std::mutex mutex;
  std::vector<CurlHandles> idle;
};

Pool& ThePool() {
  // Never destroyed: requests may end on threads that outlive static
  // destruction.
  static Pool* pool = new Pool;
  return *pool;
}

void Free(CurlHandles handles) {
  if (handles.easy != nullptr) curl_easy_cleanup(handles.easy);
  if (handles.multi != nullptr) curl_multi_cleanup(handles.multi);
}

}  // namespace

CurlHandles TakeCurlHandles() {
  Pool& pool = ThePool();
  {
    std::lock_guard<std::mutex> guard(pool.mutex);
    if (!pool.idle.empty()) {
      const CurlHandles handles = pool.idle.back();
      pool.idle.pop_back();
      return handles;
    }
  }
  CurlHandles handles{curl_easy_init(), curl_multi_init()};
  if (handles.easy == nullptr || handles.multi == nullptr) {
    Free(handles);
    return {};
  }
  return handles;
}

void ReturnCurlHandles(CurlHandles handles, bool heldCredentials) {
  if (handles.easy == nullptr || handles.multi == nullptr) {
    Free(handles);
    return;
  }
  if (heldCredentials) {
    // Only cleanup drops curl's copy of the password; the multi handle,
    // the costly part, never saw it.
    curl_easy_cleanup(handles.easy);
    handles.easy = curl_easy_init();
    if (handles.easy == nullptr) {
      Free(handles);
      return;
    }
  } else {
    // Every option back to its default: the next request sets its own.
    curl_easy_reset(handles.easy);
  }
  Pool& pool = ThePool();
  {
    std::lock_guard<std::mutex> guard(pool.mutex);
    if (pool.idle.size() < kKept) {
      pool.idle.push_back(handles);
      return;
    }
  }
  Free(handles);
}

}  // namespace platform::posix
