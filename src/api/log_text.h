// Recorder text placed into a log line is cut so one line stays bounded.
// Only for texts with no bound of their own: a text already read to a
// fixed size (a refused login's body) is logged whole.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

constexpr size_t kMaxLoggedText = 1024;

inline std::string LogText(std::string_view text) {
  return std::string(text.substr(0, std::min(text.size(), kMaxLoggedText)));
}
