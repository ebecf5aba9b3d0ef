/*
 * Converts between UTF-16 and the 8-bit encodings through the Win32 converters, and copies text
 * into fixed fields. Two helpers take the code page and do the work for the public functions;
 * UTF-8 reaches the ANSI code page by way of UTF-16.
 */
#include <windows.h>

#include <cstring>

#include "platform/text.h"

namespace platform {
namespace {

std::wstring ToWide(UINT codePage, const std::string& text) {
  // The converter treats a length of 0 as an error, so empty text is answered here.
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // The first call only measures. As the length is passed explicitly, no NUL is counted or
  // written.
  const int needed = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  if (needed <= 0) return {};
  std::wstring wide(static_cast<size_t>(needed), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), needed);
  return wide;
}

std::string FromWide(UINT codePage, const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int needed =
      WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string text(static_cast<size_t>(needed), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), size, text.data(), needed, nullptr, nullptr);
  return text;
}

}  // namespace

std::wstring Utf8ToWide(const std::string& utf8) {
  return ToWide(CP_UTF8, utf8);
}
std::string WideToUtf8(const std::wstring& wide) {
  return FromWide(CP_UTF8, wide);
}
std::wstring AnsiToWide(const std::string& ansi) {
  return ToWide(CP_ACP, ansi);
}
std::string WideToAnsi(const std::wstring& wide) {
  return FromWide(CP_ACP, wide);
}
std::string Utf8ToAnsi(const std::string& utf8) {
  // Characters that the ANSI code page lacks are replaced or approximated on the way.
  return WideToAnsi(Utf8ToWide(utf8));
}

void CopyToField(char* field, size_t size, const std::string& text) {
  if (field == nullptr || size == 0) return;
  const size_t limit = text.size() < size - 1 ? text.size() : size - 1;
  // Walk whole characters of the ANSI code page so a double-byte character
  // is never cut in half.
  size_t count = 0;
  // With size 4 the limit is 3: after two single bytes, a double-byte character would end at 4, so
  // the copy stops at 2.
  while (count < limit) {
    const size_t step = IsDBCSLeadByte(static_cast<BYTE>(text[count])) ? 2 : 1;
    if (count + step > limit) break;
    count += step;
  }
  std::memcpy(field, text.data(), count);
  field[count] = '\0';
}

}  // namespace platform
