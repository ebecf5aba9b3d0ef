// One line of standard output, built piece by piece and written whole.
#pragma once

#include "win32_min.h"

// Gathers text in a fixed buffer and writes it with a single WriteFile when the object is
// destroyed, so a chained temporary prints at the end of its statement. Appending stops silently
// at 510 characters, which keeps room for the newline.
class OutLine {
 public:
  OutLine& Text(const char* text) {
    while (*text != '\0' && used_ + 2 < sizeof(buffer_)) buffer_[used_++] = *text++;
    return *this;
  }
  OutLine& Wide(const wchar_t* text) {  // ASCII only
    while (*text != 0 && used_ + 2 < sizeof(buffer_)) {
      buffer_[used_++] = *text < 128 ? static_cast<char>(*text) : '?';
      ++text;
    }
    return *this;
  }
  // 32-bit: 64-bit division would need a runtime helper.
  OutLine& Number(int32_t value) {
    char digits[12];
    int n = 0;
    const bool negative = value < 0;
    // Adding 1 before negating avoids overflow: -2147483648 becomes 2147483647, then 2147483648
    // once unsigned.
    uint32_t v = negative ? static_cast<uint32_t>(-(value + 1)) + 1 : static_cast<uint32_t>(value);
    do {
      digits[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    if (negative) Text("-");
    while (n > 0 && used_ + 2 < sizeof(buffer_)) buffer_[used_++] = digits[--n];
    return *this;
  }
  OutLine& Hex(uint32_t value) {
    static const char kDigits[] = "0123456789abcdef";
    Text("0x");
    // Goes from the top four bits down, always giving eight digits: 255 prints as 0x000000ff.
    for (int shift = 28; shift >= 0; shift -= 4) {
      const char digit[2] = {kDigits[(value >> shift) & 0xF], '\0'};
      Text(digit);
    }
    return *this;
  }
  ~OutLine() {
    buffer_[used_++] = '\n';
    unsigned long written = 0;
    WriteFile(GetStdHandle(win32::kStdOutput), buffer_, static_cast<unsigned long>(used_), &written,
              nullptr);
  }

 private:
  char buffer_[512];
  size_t used_ = 0;
};
