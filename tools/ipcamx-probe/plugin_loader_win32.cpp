/*
 * Loads the plug-in through the Windows loader, reads its version resource and finds the default
 * plug-in folder. Paths come in and go out as narrow strings and are widened for the system calls.
 * Load turns the path into a full one, keeps the module handle and fills the export pointers;
 * Version later asks that handle for its file name and reads the resource from the file.
 */
#include <windows.h>

#include <string>

#include "plugin_loader.h"
#include "win32_text.h"

namespace {

// The system text is turned into one phrase that fits into a longer message. Code 193, "%1 is not
// a valid Win32 application." with a line end, becomes "the file is not a valid Win32 application
// (193)". A code without a system text gives "Windows error" and the number.
std::string ErrorText(DWORD code) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = n != 0 && text != nullptr ? std::string(text, n) : std::string();
  if (text != nullptr) LocalFree(text);
  // Some texts name their file as an insert ("Bad EXE format for %1").
  for (size_t at = message.find("%1"); at != std::string::npos; at = message.find("%1", at)) {
    message.replace(at, 2, "the file");
  }
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return (message.empty() ? std::string("Windows error") : message) + " (" + std::to_string(code) +
         ")";
}

// The altered search order looks for the plug-in's own libraries beside it;
// it is defined for full paths only.
std::wstring FullPath(const std::wstring& path) {
  // Asked with no buffer, the call answers the size including the terminator; the second call
  // answers the length without it. An n of needed or more therefore means that the path no longer
  // fits, and the path is used as given.
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD n = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (n == 0 || n >= needed) return path;
  full.resize(n);
  return full;
}

}  // namespace

bool PluginLoader::Load(const std::string& path, std::string& error) {
  const std::wstring wide = FullPath(AnsiToWide(path));
  if (wide.empty() || GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
    error = "cannot load the plug-in " + path + ": no such file";
    return false;
  }
  handle_ = LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (handle_ == nullptr) {
    error = "cannot load the plug-in " + path + ": " + ErrorText(GetLastError());
    return false;
  }
  const HMODULE module = static_cast<HMODULE>(handle_);
  // FARPROC to the generic function type, which any function pointer converts to.
  return ResolveExports(
      [module](const char* name) {
        return reinterpret_cast<void (*)()>(GetProcAddress(module, name));
      },
      error);
}

std::string PluginLoader::Version() const {
  if (handle_ == nullptr) return "";
  std::wstring file(MAX_PATH, L'\0');
  const DWORD n = GetModuleFileNameW(static_cast<HMODULE>(handle_), file.data(),
                                     static_cast<DWORD>(file.size()));
  // A name that does not fit comes back cut with n equal to the buffer size, so that case gives no
  // version instead of opening a wrong file.
  if (n == 0 || n >= file.size()) return "";
  file.resize(n);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  if (size == 0) return "";
  std::string block(size, '\0');
  if (!GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return "";
  // The strings of the resource's first translation, as Explorer shows them.
  struct Translation {
    WORD language;
    WORD codePage;
  };
  Translation* translation = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translation), &length) ||
      length < sizeof(Translation)) {
    return "";
  }
  // Reads one string of the resource. Language 0x0409 with code page 0x04b0 and the name
  // ProductVersion asks for \StringFileInfo\040904b0\ProductVersion. A string that is absent gives
  // an empty result.
  const auto value = [&](const wchar_t* name) -> std::wstring {
    wchar_t key[64];
    swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language,
             translation->codePage, name);
    wchar_t* text = nullptr;
    UINT chars = 0;
    if (!VerQueryValueW(block.data(), key, reinterpret_cast<void**>(&text), &chars) ||
        text == nullptr || chars == 0) {
      return L"";
    }
    // The reported length can include the terminator, so the text ends at the first null within
    // it.
    return std::wstring(text, wcsnlen(text, chars));
  };
  const std::wstring version = value(L"ProductVersion");
  if (version.empty()) return "";
  return WideToAnsi(value(L"ProductName") + L" " + version + L" (" + value(L"Comments") + L")");
}

std::string OwnFolder() {
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (n == 0) return ".";
    // Only a result shorter than the buffer is complete; otherwise the buffer doubles, from 260 to
    // 520 characters and on, and the call is repeated.
    if (n < self.size()) {
      self.resize(n);
      break;
    }
    self.resize(self.size() * 2);
  }
  const std::string own = WideToAnsi(self);
  const size_t slash = own.find_last_of("\\/");
  return slash == std::string::npos ? "." : own.substr(0, slash);
}

std::string DefaultPluginPath() {
  // ..\plugin\Aurelcast_1.dll, written without the "..".
  const std::string own = OwnFolder();
  const size_t slash = own.find_last_of("\\/");
  const std::string parent = slash == std::string::npos ? own + "\\.." : own.substr(0, slash);
  return parent + "\\plugin\\Aurelcast_1.dll";
}
