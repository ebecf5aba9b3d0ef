/*
 * Wraps the dynamic loader so that one object holds at most one library handle and releases it on
 * reload or destruction.
 */
#include <dlfcn.h>

#include "platform/files.h"

namespace platform {

Library::~Library() {
  Unload();
}

bool Library::Load(const std::string& path) {
  // The old library goes first, so a failed load leaves the object empty.
  Unload();
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ != nullptr) {
    loadError_.clear();
    return true;
  }
  const char* reason = ::dlerror();
  loadError_ = reason != nullptr ? reason : "unknown error";
  return false;
}

void* Library::Symbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return ::dlsym(handle_, name);
}

void Library::Unload() {
  if (handle_ != nullptr) ::dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace platform
