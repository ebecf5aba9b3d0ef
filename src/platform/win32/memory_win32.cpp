#include <windows.h>

#include <cstdint>

#include "platform/memory.h"

namespace platform {

namespace {

constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

// Every page of the range committed and readable. ReadProcessMemory alone
// is not enough everywhere: some Windows layers read no-access pages of
// the own process without complaint.
bool Readable(const void* address, size_t size) {
  const uintptr_t end = reinterpret_cast<uintptr_t>(address) + size;
  uintptr_t at = reinterpret_cast<uintptr_t>(address);
  while (at < end) {
    MEMORY_BASIC_INFORMATION info{};
    if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof(info)) == 0) return false;
    if (info.State != MEM_COMMIT || (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0 ||
        (info.Protect & kReadable) == 0) {
      return false;
    }
    at = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
  }
  return true;
}

}  // namespace

bool ReadOwnMemory(const void* address, void* out, size_t size) {
  if (size == 0) return true;
  if (address == nullptr || !Readable(address, size)) return false;
  SIZE_T read = 0;
  return ReadProcessMemory(GetCurrentProcess(), address, out, size, &read) != FALSE && read == size;
}

}  // namespace platform
