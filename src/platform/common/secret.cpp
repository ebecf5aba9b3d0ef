#include "platform/secret.h"

namespace platform {

void Wipe(std::string& text) noexcept {
  // data() is valid for capacity() + 1 characters.
  WipeBytes(text.data(), text.capacity() + 1);
  text.clear();
}

void Wipe(std::wstring& text) noexcept {
  WipeBytes(text.data(), (text.capacity() + 1) * sizeof(wchar_t));
  text.clear();
}

}  // namespace platform
