#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/memory.h"

namespace platform {

namespace {

// Reads never cross a page boundary, so a text that ends just before an
// unreadable page is still read whole.
constexpr uintptr_t kPageSize = 4096;

}  // namespace

std::optional<std::string> ReadOwnText(const char* address, size_t maxChars) {
  if (address == nullptr) return std::nullopt;
  std::string text;
  uintptr_t at = reinterpret_cast<uintptr_t>(address);
  char chunk[kPageSize];
  while (text.size() < maxChars) {
    const size_t toPageEnd = static_cast<size_t>(kPageSize - (at % kPageSize));
    const size_t wanted = std::min(toPageEnd, maxChars - text.size());
    if (!ReadOwnMemory(reinterpret_cast<const void*>(at), chunk, wanted)) return std::nullopt;
    const void* end = std::memchr(chunk, '\0', wanted);
    if (end != nullptr) {
      text.append(chunk, static_cast<size_t>(static_cast<const char*>(end) - chunk));
      return text;
    }
    text.append(chunk, wanted);
    at += wanted;
  }
  return text;
}

}  // namespace platform
