// Small text readers shared by the response parsers: letter case, the
// number readers of the C library without their undefined corners.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace parse_text {

// ASCII letters only: every keyword the recorder sends is ASCII.
std::string Lower(std::string_view text);

bool Contains(std::string_view text, std::string_view word);

// True when word occurs and its first occurrence is not at position 0.
bool FoundPastStart(std::string_view text, std::string_view word);

// atoi: leading white space, an optional sign, decimal digits up to the
// first other character; 0 without digits. Saturates at the 32-bit limits.
int32_t ToInt(std::string_view text);

// sscanf with "%d" conversions and literal characters only (a blank in the
// pattern matches any run of white space). Fills out[0..] in order and
// returns how many numbers were read; reading stops at the first mismatch.
int ScanInts(std::string_view text, std::string_view pattern, int32_t* out, int maxOut);

}  // namespace parse_text
