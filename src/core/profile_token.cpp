/*
 * Rewrites host tokens that start with "profile", in whatever case, into the CH form.
 * MapProfileToken lowercases a copy, swaps the prefix for "CH" and then lets the ending decide the
 * stream number. A token with another prefix gives false and leaves mapped untouched.
 */
#include "core/profile_token.h"

#include <cctype>
#include <cstdlib>

namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos)) {
    text.replace(pos, from.size(), to);
    // Stepping past the inserted text keeps a replacement from being searched again.
    pos += to.size();
  }
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// drop must not exceed the length; callers make sure of it by testing EndsWith first.
void ReplaceTail(std::string& t, size_t drop, const char* append) {
  t.erase(t.size() - drop);
  t += append;
}

// The decimal number between the leading "CH" and the first "_", or 0.
long LeadingChannel(const std::string& t) {
  const size_t underscore = t.find('_');
  const std::string digits =
      t.substr(2, underscore == std::string::npos ? std::string::npos : underscore - 2);
  long value = 0;
  for (char c : digits) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    // The cap keeps the value at 999999999 or less, so neither this step nor the caller's + 1
    // overflows a 32-bit long.
    if (value < 100000000) value = value * 10 + (c - '0');
  }
  return value;
}

bool ApplyNumberedEnding(std::string& t) {
  if (EndsWith(t, "01")) {
    ReplaceTail(t, 2, "_0");
  } else if (EndsWith(t, "02")) {
    ReplaceTail(t, 2, "_1");
  } else {
    return false;
  }
  return true;
}

}  // namespace

bool MapProfileToken(const std::string& token, std::string& mapped) {
  std::string t = token;
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  // The longer prefix goes first because "profile" matches these tokens too and would leave the
  // underscore behind.
  if (t.rfind("profile_", 0) == 0) {
    ReplaceAll(t, "profile_", "CH");
    // profile_102 becomes CH102 and, with its "02" replaced, CH1_1.
    if (ApplyNumberedEnding(t)) {
    } else if (EndsWith(t, "H1")) {
      ReplaceTail(t, 1, "1_0");
    } else if (EndsWith(t, "H2")) {
      ReplaceTail(t, 1, "1_1");
    } else if (EndsWith(t, "_main")) {
      // The number counts from 0 here and from 1 in the result: profile_1_main becomes CH1_main,
      // then CH2_0.
      t = "CH" + std::to_string(LeadingChannel(t) + 1) + "_0";
    } else if (EndsWith(t, "_sub")) {
      t = "CH" + std::to_string(LeadingChannel(t) + 1) + "_1";
    }
  } else if (t.rfind("profile", 0) == 0) {
    ReplaceAll(t, "profile", "CH");
    ApplyNumberedEnding(t);
  } else {
    return false;
  }
  mapped = t;
  return true;
}
