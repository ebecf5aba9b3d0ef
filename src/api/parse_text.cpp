/*
 * Finds keywords and reads decimal numbers in text views, checking bounds before each character,
 * so no terminating zero is needed. ToInt and ScanInts share one number reader that advances a
 * position held by the caller, which lets a scan go on where the last number ended.
 */
#include "api/parse_text.h"

#include <cctype>

namespace parse_text {

namespace {

bool IsSpace(char c) {
  // The cast matters because isspace is undefined for negative char values other than EOF.
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// One "%d": white space, sign, digits. False when no digit follows.
bool ReadNumber(std::string_view text, size_t& pos, int32_t& out) {
  while (pos < text.size() && IsSpace(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) {
    negative = text[pos] == '-';
    ++pos;
  }
  if (pos >= text.size() || !IsDigit(text[pos])) return false;
  int64_t value = 0;
  // One past INT32_MAX, so the magnitude of INT32_MIN can be reached. Adding stops at this limit
  // while the digits are still consumed: "9999999999" grows to 9999999999, which fits 64 bits, and
  // is then returned as INT32_MAX.
  constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
  while (pos < text.size() && IsDigit(text[pos])) {
    if (value < kLimit) value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  if (negative) {
    out = value >= kLimit ? INT32_MIN : static_cast<int32_t>(-value);
  } else {
    out = value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
  }
  return true;
}

}  // namespace

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool Contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

bool FoundPastStart(std::string_view text, std::string_view word) {
  const size_t pos = text.find(word);
  return pos != std::string_view::npos && pos > 0;
}

int32_t ToInt(std::string_view text) {
  size_t pos = 0;
  int32_t value = 0;
  return ReadNumber(text, pos, value) ? value : 0;
}

int ScanInts(std::string_view text, std::string_view pattern, int32_t* out, int maxOut) {
  size_t pos = 0;
  int count = 0;
  for (size_t p = 0; p < pattern.size(); ++p) {
    if (pattern[p] == '%' && p + 1 < pattern.size() && pattern[p + 1] == 'd') {
      ++p;
      if (count >= maxOut) return count;
      int32_t value = 0;
      if (!ReadNumber(text, pos, value)) return count;
      out[count++] = value;
    } else if (IsSpace(pattern[p])) {
      while (pos < text.size() && IsSpace(text[pos])) ++pos;
    } else {
      // A literal must match exactly: "12-34" read with "%d:%d" stores 12, stops at the dash and
      // returns 1, leaving out[1] untouched.
      if (pos >= text.size() || text[pos] != pattern[p]) return count;
      ++pos;
    }
  }
  return count;
}

}  // namespace parse_text
