#include <windows.h>

#include "platform/secret.h"

namespace platform {

void WipeBytes(void* data, size_t size) noexcept {
  if (data != nullptr && size != 0) SecureZeroMemory(data, size);
}

}  // namespace platform
