// Code-page conversions. The system's 8-bit code page is UTF-8 on POSIX and
// the ANSI code page on Windows.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

std::wstring Utf8ToWide(const std::string& utf8);
std::string WideToUtf8(const std::wstring& wide);
std::wstring AnsiToWide(const std::string& ansi);
std::string WideToAnsi(const std::wstring& wide);
std::string Utf8ToAnsi(const std::string& utf8);

// The text of a fixed field that need not be NUL-terminated.
inline std::string FieldText(const char* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != '\0') ++n;
  return std::string(field, n);
}
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return FieldText(field, N);
}

// Copies at most size - 1 bytes and a NUL into a fixed field; never splits
// a UTF-8 sequence on POSIX.
void CopyToField(char* field, size_t size, const std::string& text);

}  // namespace platform
