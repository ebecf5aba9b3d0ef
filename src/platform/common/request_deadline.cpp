#include <algorithm>

#include "platform/event.h"
#include "platform/http.h"

namespace platform {

uint32_t RequestDeadlineMs(uint32_t timeoutMs) {
  if (timeoutMs == 0 || timeoutMs == kInfinite) return kRequestDeadlineCeilingMs;
  const uint64_t whole = static_cast<uint64_t>(timeoutMs) * kRequestDeadlineFactor;
  return static_cast<uint32_t>(std::min<uint64_t>(whole, kRequestDeadlineCeilingMs));
}

}  // namespace platform
