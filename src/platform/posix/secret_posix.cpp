#include <string.h>

#include "platform/secret.h"

namespace platform {

void WipeBytes(void* data, size_t size) noexcept {
  if (data != nullptr && size != 0) explicit_bzero(data, size);
}

}  // namespace platform
