/*
 * Decides whether an answer reports success and splits the recorder's date text into numeric
 * fields. The date reader first checks the length and the separator positions, then walks the text
 * with ReadNumber and Expect, which advance one shared position. A true result vouches for that
 * layout, not for the range of each value.
 */
#include "api/response_envelope.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>

#include "api/json_lookup.h"

bool CheckResult(const Json::Value& root) {
  std::string result;
  if (!json::ReadString(root, {"result"}, result)) return false;
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result == "success";
}

namespace {

// Reads one decimal number the way "%d" would: leading blanks, an optional
// sign, digits. Saturates instead of overflowing. Returns false when no
// digits follow.
bool ReadNumber(std::string_view text, size_t& pos, int32_t& out) {
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
    negative = text[pos] == '-';
    ++pos;
  }
  if (pos >= text.size() || !std::isdigit(static_cast<unsigned char>(text[pos]))) return false;
  int64_t value = 0;
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
    // Digits after the limit is reached are skipped without being added, so the largest sum is
    // 2147483646 * 10 + 9, well within 64 bits.
    if (value < INT32_MAX) value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  // Clamped before the sign is applied, so negative numbers stop at -2147483647.
  if (value > INT32_MAX) value = INT32_MAX;
  out = static_cast<int32_t>(negative ? -value : value);
  return true;
}

// Literal separators as in a scanf format: a blank matches any white space.
bool Expect(std::string_view text, size_t& pos, char c) {
  if (c == ' ') {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    return true;
  }
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

bool ParseDeviceTime(std::string_view text, platform::SystemTime& record) {
  // Makes the fixed indexes below, up to 16, valid. The full layout has 19 characters, so a text
  // with a one-digit second still passes.
  if (text.size() < 18) return false;
  char sep;
  if (text[2] == '/' && text[5] == '/') {
    sep = '/';
  } else if (text[2] == '-' && text[5] == '-') {
    sep = '-';
  } else {
    return false;
  }
  if (text[13] != ':' || text[16] != ':') return false;

  // Comes after the layout checks, so a refused text leaves the record untouched. Members that the
  // text does not supply stay zero.
  std::memset(&record, 0, sizeof(record));
  uint16_t* fields[6] = {&record.wMonth, &record.wDay,    &record.wYear,
                         &record.wHour,  &record.wMinute, &record.wSecond};
  // Each separator is the one expected before the field of the same index; 0 means that nothing
  // precedes the month.
  const char separators[6] = {0, sep, sep, ' ', ':', ':'};
  size_t pos = 0;
  for (int i = 0; i < 6; ++i) {
    if (separators[i] != 0 && !Expect(text, pos, separators[i])) break;
    int32_t value = 0;
    if (!ReadNumber(text, pos, value)) break;
    *fields[i] = static_cast<uint16_t>(value);
  }
  return true;
}
