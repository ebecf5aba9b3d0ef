/*
 * Wraps LoadLibraryW and its companions so that one object holds at most one module reference and
 * gives it back on reload or destruction.
 */
#include <windows.h>

#include <string>

#include "platform/files.h"
#include "platform/text.h"

namespace platform {

Library::~Library() {
  Unload();
}

bool Library::Load(const std::string& path) {
  // Released first, so a failed load leaves no module behind.
  Unload();
  handle_ = reinterpret_cast<void*>(LoadLibraryW(Utf8ToWide(path).c_str()));
  if (handle_ != nullptr) {
    loadError_.clear();
    return true;
  }
  // Only the number is kept, for example "error 126" for a module that was not found.
  loadError_ = "error " + std::to_string(GetLastError());
  return false;
}

void* Library::Symbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void Library::Unload() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

}  // namespace platform
