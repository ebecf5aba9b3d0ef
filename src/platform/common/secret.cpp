#include "platform/secret.h"

#include "platform/text.h"

namespace platform {

[[gnu::noinline]] void ScrubStack(size_t bytes) noexcept {
  // Never down to the stack's end: a signal handler or the guard needs room
  // (and a sanitizer's thread state may take much of a small stack).
  constexpr size_t kMargin = 32 * 1024;
  const char here = 0;
  const size_t room = detail::StackRoomBelow(&here);
  if (room <= kMargin) return;
  if (bytes > room - kMargin) bytes = room - kMargin;
  void* area = __builtin_alloca(bytes);
  WipeBytes(area, bytes);
}

void Wipe(std::string& text) noexcept {
  // data() is valid for capacity() + 1 characters.
  WipeBytes(text.data(), text.capacity() + 1);
  text.clear();
}

void Wipe(std::wstring& text) noexcept {
  WipeBytes(text.data(), (text.capacity() + 1) * sizeof(wchar_t));
  text.clear();
}

Wiped<std::wstring> WideSecret(const std::string& ansi) {
  return Wiped<std::wstring>(AnsiToWide(ansi));
}

Wiped<std::wstring> WideSecret(const char* field, size_t size) {
  const Wiped<std::string> narrow(FieldText(field, size));
  return WideSecret(narrow.get());
}

}  // namespace platform
