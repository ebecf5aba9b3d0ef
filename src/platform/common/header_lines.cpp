/*
 * Cuts header text at CR LF and keeps the lines that pass the name and value checks, in their
 * original order with duplicates left in. A refused line is skipped without stopping the rest.
 * Name comparison ignores ASCII case, independent of the locale.
 */
#include "platform/common/header_lines.h"

#include <string_view>

namespace platform::detail {
namespace {

bool IsTokenChar(wchar_t c) {
  // RFC 9110 token characters.
  if (c >= L'0' && c <= L'9') return true;
  if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z')) return true;
  return std::wstring_view(L"!#$%&'*+-.^_`|~").find(c) != std::wstring_view::npos;
}

wchar_t Lower(wchar_t c) {
  // Upper and lower case ASCII letters lie 32 apart: 'A' is 65, 'a' is 97.
  return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c;
}

std::wstring Trim(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return {};
  const size_t last = text.find_last_not_of(L" \t");
  return text.substr(first, last - first + 1);
}

}  // namespace

bool SameHeaderName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

std::vector<HeaderLine> ParseHeaderLines(const std::wstring& text) {
  std::vector<HeaderLine> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(L"\r\n", start);
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    // After the last line this lies beyond the text, which ends the loop.
    start = end + 2;

    // A bare CR or LF ends the line's usable text: whatever follows it
    // stays out of the request rather than becoming another header.
    line = line.substr(0, line.find_first_of(L"\r\n"));
    // The first colon splits the line, so a value may hold more of them, as in "Host: a:80".
    const size_t colon = line.find(L':');
    if (colon == std::wstring::npos || colon == 0) continue;
    std::wstring name = line.substr(0, colon);
    bool valid = true;
    // A blank is no token character, so "Host : a" is skipped, as is a name with leading blanks.
    for (wchar_t c : name) valid = valid && IsTokenChar(c);
    if (!valid) continue;
    std::wstring value = Trim(line.substr(colon + 1));
    bool clean = true;
    // A tab inside the value is allowed, unlike the other control characters.
    for (wchar_t c : value) clean = clean && !(c < 0x20 && c != L'\t') && c != 0x7F;
    if (!clean) continue;
    lines.push_back(HeaderLine{std::move(name), std::move(value)});
  }
  return lines;
}

}  // namespace platform::detail
