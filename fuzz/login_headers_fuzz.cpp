// The login answer's raw headers: token and cookie.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/kestrion_core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Raw headers arrive as 8-bit text widened character by character.
  std::wstring headers(data, data + size);
  std::wstring token;
  std::wstring cookie;
  CKestrionCore::ParseTokenAndCookie(headers, token, cookie);
  if (token.size() > headers.size() || cookie.size() > headers.size()) __builtin_trap();
  return 0;
}
