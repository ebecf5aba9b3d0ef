#include <pthread.h>
#include <string.h>

#include <cstdint>

#include "platform/secret.h"

namespace platform {

void WipeBytes(void* data, size_t size) noexcept {
  if (data != nullptr && size != 0) explicit_bzero(data, size);
}

namespace detail {

size_t StackRoomBelow(const void* here) noexcept {
  // The low end of this thread's stack, looked up once per thread (for the
  // main thread the lookup reads the process's memory map).
  thread_local uintptr_t low = 0;
  if (low == 0) {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void* address = nullptr;
    size_t size = 0;
    const bool ok = pthread_attr_getstack(&attr, &address, &size) == 0;
    pthread_attr_destroy(&attr);
    if (!ok) return 0;
    low = reinterpret_cast<uintptr_t>(address);
  }
  const auto at = reinterpret_cast<uintptr_t>(here);
  return at > low ? at - low : 0;
}

}  // namespace detail
}  // namespace platform
