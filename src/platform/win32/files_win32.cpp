// Paths are UTF-8 in std::string and go to the system as UTF-16.
#include <shlobj.h>
#include <windows.h>

#include <atomic>
#include <string>

#include "platform/files.h"
#include "platform/text.h"

namespace platform {
namespace {

// Owns one file handle and closes it on each way out of a function.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (valid()) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE get() const { return handle_; }
  // Both values count as no handle; CreateFileW reports failure with INVALID_HANDLE_VALUE, not
  // null.
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  // Reports whether closing worked, which the destructor cannot do. The handle is reset so that it
  // is not closed twice; with nothing open the result is true.
  bool Close() {
    const bool ok = !valid() || CloseHandle(handle_) != FALSE;
    handle_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE handle_;
};

}  // namespace

std::string ModulePathOf(const void* addr) {
  HMODULE module = nullptr;
  // The flags make addr count as an address inside the module rather than a name, and leave the
  // reference count alone, so no FreeLibrary is due.
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(addr), &module)) {
    return {};
  }
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A cut path returns the full buffer size, so only a smaller length is complete: 260 from a
    // buffer of 260 means another try with 520.
    if (length < path.size()) {
      path.resize(length);
      return WideToUtf8(path);
    }
    path.resize(path.size() * 2);  // cut short: try a longer buffer
  }
}

std::string CommonAppDataFolder() {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr,
                              SHGFP_TYPE_CURRENT, path))) {
    return {};
  }
  return WideToUtf8(path);
}

bool CreateFolder(const std::string& path) {
  if (path.empty()) return false;
  const std::wstring wide = Utf8ToWide(path);
  if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
  // The existing entry may be a file, so its attributes decide. Other errors, such as a missing
  // parent, fail here.
  if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<std::vector<uint8_t>> ReadBinaryFile(const std::string& path, size_t maxBytes) {
  // Sharing for reading only makes the open fail while another handle has the file open for
  // writing.
  FileHandle file(CreateFileW(Utf8ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::nullopt;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0 ||
      static_cast<uint64_t>(size.QuadPart) > maxBytes) {
    return std::nullopt;
  }
  std::vector<uint8_t> data(static_cast<size_t>(size.QuadPart));
  size_t filled = 0;
  while (filled < data.size()) {
    DWORD count = 0;
    if (!ReadFile(file.get(), data.data() + filled, static_cast<DWORD>(data.size() - filled),
                  &count, nullptr)) {
      return std::nullopt;
    }
    // End of file before the expected size: the file shrank, and the resize below drops the
    // unfilled tail.
    if (count == 0) break;
    filled += count;
  }
  data.resize(filled);
  return data;
}

bool WriteBinaryFile(const std::string& path, const void* data, size_t size) {
  if (path.empty() || (data == nullptr && size > 0)) return false;
  // Written beside the target and moved over it: a reader sees the old
  // file or the whole new one, never a part.
  static std::atomic<unsigned> counter{0};
  const std::wstring target = Utf8ToWide(path);
  const std::wstring temp = target + L".tmp" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                            std::to_wstring(counter.fetch_add(1));
  // CREATE_NEW refuses an existing name. The early return below then leaves that file in place.
  FileHandle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  bool ok = true;
  for (size_t done = 0; ok && done < size;) {
    DWORD count = 0;
    ok = WriteFile(file.get(), bytes + done, static_cast<DWORD>(size - done), &count, nullptr) &&
         count > 0;
    done += count;
  }
  // Flushed before the move, so the target name is not given to data that is still only in the
  // cache.
  ok = ok && FlushFileBuffers(file.get());
  // Close() stands first so that it runs even after a failed write. The handle was opened without
  // sharing, so the move or the delete below would fail while it is open.
  ok = file.Close() && ok;
  ok = ok && MoveFileExW(temp.c_str(), target.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) DeleteFileW(temp.c_str());
  return ok;
}

}  // namespace platform
