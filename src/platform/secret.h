// Secrets (passwords, Authorization texts, Digest intermediates) are wiped
// once used, with a zeroing the compiler may not drop as a dead store, so
// that no copy outlives its use in freed memory or a crash dump.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace platform {

void WipeBytes(void* data, size_t size) noexcept;

// Zeroes the whole capacity of text (a short text lives inside the object
// itself), then empties it.
void Wipe(std::string& text) noexcept;
void Wipe(std::wstring& text) noexcept;

// A text that wipes itself when it goes.
template <typename Text>
class Wiped {
 public:
  Wiped() = default;
  explicit Wiped(Text text) : text_(std::move(text)) {}
  ~Wiped() { Wipe(text_); }
  Wiped(const Wiped&) = delete;
  Wiped& operator=(const Wiped&) = delete;
  Text& get() noexcept { return text_; }
  const Text& get() const noexcept { return text_; }

 private:
  Text text_;
};

}  // namespace platform
