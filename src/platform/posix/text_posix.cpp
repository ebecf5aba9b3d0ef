// POSIX: the 8-bit code page is UTF-8 and wchar_t holds UTF-32.
#include <cstring>

#include "platform/text.h"

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Continuation bytes have the bit pattern 10xxxxxx.
bool IsContinuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Decodes one sequence at text[i]; advances i. Malformed input gives U+FFFD
// and skips one byte, as the system converters do.
char32_t DecodeOne(const std::string& text, size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  size_t length;
  char32_t value;
  // The smallest value that needs this length. It exposes overlong forms: C0 80 decodes to 0,
  // below 0x80, and is refused.
  char32_t minimum;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    ++i;
    return kReplacement;
  }
  // The text ends inside the sequence; checked first so that the loop below stays within the
  // string.
  if (i + length > text.size()) {
    ++i;
    return kReplacement;
  }
  for (size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if (!IsContinuation(c)) {
      // Only the lead byte is skipped, so a valid character after it survives: E2 82 41 gives two
      // replacements and then 'A'.
      ++i;
      return kReplacement;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    value = (value << 6) | (c & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++i;
    return kReplacement;
  }
  i += length;
  return value;
}

// Surrogates and values above 0x10FFFF become U+FFFD, so the output is well-formed UTF-8 for
// whatever value comes in.
void EncodeOne(char32_t c, std::string& out) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::wstring Utf8ToWide(const std::string& utf8) {
  std::wstring wide;
  // Each decoded character uses up at least one byte, so this reservation is enough.
  wide.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) wide.push_back(static_cast<wchar_t>(DecodeOne(utf8, i)));
  return wide;
}

std::string WideToUtf8(const std::wstring& wide) {
  std::string utf8;
  utf8.reserve(wide.size());
  for (wchar_t c : wide) EncodeOne(static_cast<char32_t>(c), utf8);
  return utf8;
}

std::wstring AnsiToWide(const std::string& ansi) {
  return Utf8ToWide(ansi);
}
std::string WideToAnsi(const std::wstring& wide) {
  return WideToUtf8(wide);
}
// Both encodings are the same here, so the bytes pass through unchanged, malformed ones included.
std::string Utf8ToAnsi(const std::string& utf8) {
  return utf8;
}

void CopyToField(char* field, size_t size, const std::string& text) {
  if (field == nullptr || size == 0) return;
  // One byte is kept for the NUL. With size 4 and the bytes 61 62 E2 82 AC, count starts at 3,
  // where 82 is a continuation byte, and backs up to 2, so only "ab" is copied.
  size_t count = text.size() < size - 1 ? text.size() : size - 1;
  // A cut in front of a continuation byte would split a sequence: cut in
  // front of the sequence's lead byte instead.
  if (count < text.size()) {
    while (count > 0 && IsContinuation(static_cast<unsigned char>(text[count]))) --count;
  }
  std::memcpy(field, text.data(), count);
  field[count] = '\0';
}

}  // namespace platform
