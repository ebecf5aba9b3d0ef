// Debugger output through OutputDebugString, and the AURELCAST_DEBUG_LOG copy.
#include <windows.h>

#include <mutex>
#include <string>

#include "platform/debug_output.h"
#include "platform/text.h"

namespace platform {
namespace {

// The first call returns the size with the NUL, the second the length without it: "stderr" gives
// 7, then 6. An unset variable gives an empty string.
std::wstring EnvironmentValue(const wchar_t* name) {
  const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
  if (needed == 0) return {};
  std::wstring value(needed, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), needed);
  // If the value grew between the calls, the second returns a size that does not fit, and the
  // result is empty.
  value.resize(length < needed ? length : 0);
  return value;
}

class DebugLog {
 public:
  void Write(const std::string& line) {
    std::lock_guard<std::mutex> guard(mutex_);
    // The setting is read at the first write, not at program start.
    if (!loaded_) LoadLocked();
    if (handle_ == INVALID_HANDLE_VALUE || line.empty()) return;
    // The lock keeps lines whole; FILE_APPEND_DATA puts each at the end.
    const char* data = line.data();
    size_t left = line.size();
    // WriteFile may take only part of the line; on an error the rest is dropped, since a log has
    // nowhere to report it.
    while (left > 0) {
      DWORD written = 0;
      if (!WriteFile(handle_, data, static_cast<DWORD>(left), &written, nullptr) || written == 0) {
        return;
      }
      data += written;
      left -= written;
    }
  }

  void Reload() {
    std::lock_guard<std::mutex> guard(mutex_);
    LoadLocked();
  }

 private:
  // The caller must hold mutex_, as this replaces the handle that Write uses.
  void LoadLocked() {
    if (ownHandle_ && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    ownHandle_ = false;
    // Set before the target is looked up, so an unset or unusable target is not tried again on
    // each write.
    loaded_ = true;
    const std::wstring target = EnvironmentValue(L"AURELCAST_DEBUG_LOG");
    if (target.empty()) return;
    if (target == L"stderr") {
      const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
      // The standard handle belongs to the process, so ownHandle_ stays false and a reload does
      // not close it.
      if (err != nullptr) handle_ = err;
      return;
    }
    // OPEN_ALWAYS keeps what an existing log holds and creates a missing one.
    handle_ = CreateFileW(target.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ownHandle_ = handle_ != INVALID_HANDLE_VALUE;
  }

  std::mutex mutex_;
  bool loaded_ = false;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  bool ownHandle_ = false;
};

DebugLog& TheLog() {
  // Never destroyed: threads may still log while the process exits.
  static DebugLog* log = new DebugLog;
  return *log;
}

}  // namespace

// The debugger gets UTF-16, while the log copy keeps the original bytes.
void DebugOutputW(const std::string& utf8) {
  OutputDebugStringW(Utf8ToWide(utf8).c_str());
  TheLog().Write(utf8);
}

void DebugOutputA(const std::string& text) {
  OutputDebugStringA(Utf8ToAnsi(text).c_str());
  TheLog().Write(text);
}

bool DebugOutputEnabled() {
  return true;
}

// Needed for a changed environment variable to take effect after the first write.
void ReloadDebugLogSetting() {
  TheLog().Reload();
}

}  // namespace platform
