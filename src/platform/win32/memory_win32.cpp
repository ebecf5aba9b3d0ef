#include <windows.h>

#include "platform/memory.h"

namespace platform {

bool ReadOwnMemory(const void* address, void* out, size_t size) {
  if (size == 0) return true;
  if (address == nullptr) return false;
  SIZE_T read = 0;
  return ReadProcessMemory(GetCurrentProcess(), address, out, size, &read) != FALSE && read == size;
}

}  // namespace platform
