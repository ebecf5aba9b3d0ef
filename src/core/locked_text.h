// A text that one thread may replace while others read it: every read is a
// copy taken under the lock.
#pragma once

#include <mutex>
#include <ostream>
#include <string>

// Each member holds lock_ only for its own call, so empty() followed by a read can see two
// different texts. Code that needs one consistent value takes a single std::wstring copy and works
// on that.
class LockedText {
 public:
  LockedText() = default;
  LockedText(const LockedText&) = delete;
  LockedText& operator=(const LockedText&) = delete;

  LockedText& operator=(const std::wstring& text) {
    std::lock_guard<std::mutex> guard(lock_);
    text_ = text;
    return *this;
  }
  operator std::wstring() const {
    std::lock_guard<std::mutex> guard(lock_);
    return text_;
  }
  bool empty() const {
    std::lock_guard<std::mutex> guard(lock_);
    return text_.empty();
  }
  friend bool operator==(const LockedText& a, const std::wstring& b) {
    return static_cast<std::wstring>(a) == b;
  }
  // The lock is already free again when the stream is written, so slow output does not hold up a
  // writer.
  friend std::wostream& operator<<(std::wostream& os, const LockedText& t) {
    return os << static_cast<std::wstring>(t);
  }
  friend std::ostream& operator<<(std::ostream& os, const LockedText& t) {
    for (wchar_t c : static_cast<std::wstring>(t)) os << static_cast<char>(c < 0x80 ? c : '?');
    return os;
  }

  void clear() {
    std::lock_guard<std::mutex> guard(lock_);
    text_.clear();
  }

 private:
  mutable std::mutex lock_;
  std::wstring text_;
};
