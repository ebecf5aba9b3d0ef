// Recorder text placed into a log line is cut so one line stays bounded.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

constexpr size_t kMaxLoggedText = 1024;

inline std::string LogText(std::string_view text) {
  return std::string(text.substr(0, std::min(text.size(), kMaxLoggedText)));
}
