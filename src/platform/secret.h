// Secrets (passwords, Authorization texts, Digest intermediates) are wiped
// once used, with a zeroing the compiler may not drop as a dead store, so
// that no copy outlives its use in freed memory or a crash dump.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace platform {

void WipeBytes(void* data, size_t size) noexcept;

// Zeroes bytes of the stack below the caller's frame, where the frames of
// a finished call that handled a secret lay (hash blocks, formatting
// buffers of the libraries it called); called after such calls and when a
// thread of the plug-in ends, whose stack the C library keeps for reuse.
inline constexpr size_t kStackScrubBytes = 32 * 1024;
// Never more than the stack has room for below the caller.
void ScrubStack(size_t bytes = kStackScrubBytes) noexcept;

namespace detail {
// Bytes of this thread's stack below here.
size_t StackRoomBelow(const void* here) noexcept;
}  // namespace detail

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

// The text of a host record's field (or an 8-bit text) as the HTTP layer
// takes it, in copies that wipe themselves.
Wiped<std::wstring> WideSecret(const std::string& ansi);
Wiped<std::wstring> WideSecret(const char* field, size_t size);
template <size_t N>
Wiped<std::wstring> WideSecret(const char (&field)[N]) {
  return WideSecret(field, N);
}

}  // namespace platform
