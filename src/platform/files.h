// Module path, library loading, folders and binary files. Paths are UTF-8
// on every platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Full path of the module (shared library or executable) that holds addr.
std::string ModulePathOf(const void* addr);
std::string DirName(const std::string& path);
char PathSeparator();

// Common application-data folder (Windows CSIDL_COMMON_APPDATA; POSIX
// AURELCAST_COMMON_APPDATA or /var/lib).
std::string CommonAppDataFolder();
bool CreateFolder(const std::string& path);  // true when it exists afterwards

// nullopt when the file is missing, unreadable or larger than maxBytes.
std::optional<std::vector<uint8_t>> ReadBinaryFile(const std::string& path, size_t maxBytes);
// Writes a temporary file beside path and renames it over path, so a crash
// leaves the old file or the whole new one.
bool WriteBinaryFile(const std::string& path, const void* data, size_t size);

class Library {
 public:
  Library() = default;
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  bool Load(const std::string& path);
  void* Symbol(const char* name) const;
  void Unload();
  bool Loaded() const { return handle_ != nullptr; }
  // Why the last Load failed, as the system said it.
  const std::string& LoadError() const { return loadError_; }

 private:
  void* handle_ = nullptr;
  std::string loadError_;
};

}  // namespace platform
