#include <windows.h>

#include <cstdint>

#include "platform/secret.h"

namespace platform {

void WipeBytes(void* data, size_t size) noexcept {
  if (data != nullptr && size != 0) SecureZeroMemory(data, size);
}

namespace detail {

size_t StackRoomBelow(const void* here) noexcept {
  // Windows 8 and later name the stack's reserved range; before that the
  // caller's own bound stands (thread-local storage is not on the stack).
  using Limits = VOID(WINAPI*)(PULONG_PTR, PULONG_PTR);
  static const auto limits = reinterpret_cast<Limits>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetCurrentThreadStackLimits")));
  if (limits == nullptr) return SIZE_MAX;
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  limits(&low, &high);
  const auto at = reinterpret_cast<uintptr_t>(here);
  return at > low ? at - low : 0;
}

}  // namespace detail
}  // namespace platform
