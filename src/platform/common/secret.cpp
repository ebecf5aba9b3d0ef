#include "platform/secret.h"

#include "platform/text.h"

namespace platform {

[[gnu::noinline]] void ScrubStack(size_t bytes) noexcept {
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
