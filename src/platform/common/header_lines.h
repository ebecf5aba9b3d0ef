// Splits request header text into name and value pairs.
#pragma once

#include <string>
#include <vector>

namespace platform::detail {

struct HeaderLine {
  std::wstring name;
  std::wstring value;
};

// Lines are separated by CR LF. A line without a colon or with an empty or
// malformed name is skipped. A value is cut at its first bare CR or LF, so
// text inside one value can never start a header line of its own; a value
// with any other control character drops its line. Blanks around the value
// are dropped.
std::vector<HeaderLine> ParseHeaderLines(const std::wstring& text);

bool SameHeaderName(const std::wstring& a, const std::wstring& b);

}  // namespace platform::detail
