/*
 * Opens the plug-in with dlopen and works out where it lies relative to the running executable.
 * Load keeps the library handle, fills the export pointers through dlsym and does not close the
 * library again. Version reads from the same handle, so it answers an empty string until dlopen
 * has succeeded.
 */
#include "plugin_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

bool PluginLoader::Load(const std::string& path, std::string& error) {
  if (access(path.c_str(), F_OK) != 0) {
    error = "cannot load the plug-in " + path + ": no such file";
    return false;
  }
  // RTLD_NOW makes an unresolved symbol fail here, where dlerror can explain it, and not in a
  // later call.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    error = "cannot load the plug-in " + path + ": " + (why != nullptr ? why : "unknown error");
    return false;
  }
  void* handle = handle_;
  return ResolveExports(
      [handle](const char* name) { return reinterpret_cast<void (*)()>(dlsym(handle, name)); },
      error);
}

std::string PluginLoader::Version() const {
  if (handle_ == nullptr) return "";
  const char* line = static_cast<const char*>(dlsym(handle_, "Aurelcast_Version"));
  return line != nullptr ? line : "";
}

std::string OwnFolder() {
  char buffer[PATH_MAX];
  // readlink writes no terminator, so the string below is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return ".";
  std::string self(buffer, static_cast<size_t>(n));
  const size_t slash = self.rfind('/');
  return slash == std::string::npos ? "." : self.substr(0, slash);
}

std::string DefaultPluginPath() {
  // ../plugin/Aurelcast_1.so, written without the "..".
  const std::string own = OwnFolder();
  const size_t slash = own.rfind('/');
  const std::string parent = slash == std::string::npos ? own + "/.." : own.substr(0, slash);
  return parent + "/plugin/Aurelcast_1.so";
}
