#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "probe_platform.h"
#include "win32_text.h"

std::wstring AnsiToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size = static_cast<int>(text.size());
  // Called twice: the first call only measures, the second fills. As a length is passed instead of
  // -1, n counts no terminator.
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), n);
  return wide;
}

std::string WideToAnsi(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = static_cast<int>(text.size());
  const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string narrow(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), size, narrow.data(), n, nullptr, nullptr);
  return narrow;
}

void SetProcessEnv(const char* name, const std::string& value) {
  // The plug-in reads the process's block (GetEnvironmentVariableW), its
  // libraries may read the C runtime's copy (getenv): set both.
  SetEnvironmentVariableA(name, value.c_str());
  _putenv_s(name, value.c_str());
}

namespace {

// The plug-in keeps its log file open until the process ends, so a probe
// cannot delete its own; the next one deletes those no process holds open.
void RemoveStale(const std::wstring& pattern, const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      // The result is ignored: a file that cannot be deleted simply stays for a later run.
      DeleteFileW((folder + found.cFileName).c_str());
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

std::string MakeTempFile(const std::string& prefix) {
  wchar_t folderText[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folderText);
  // When the buffer is too small, GetTempPathW returns the size it needs, so a value above
  // MAX_PATH means folderText was not filled.
  if (length == 0 || length > MAX_PATH) return std::string();
  const std::wstring folder(folderText, length);
  RemoveStale(folder + AnsiToWide(prefix) + L"*", folder);
  const std::wstring base =
      folder + AnsiToWide(prefix) + std::to_wstring(GetCurrentProcessId()) + L"-";
  // CREATE_NEW fails on a name that exists, so no file is taken over. Process 1234 tries the
  // prefix plus 1234-0, then 1234-1, up to 1234-99; an error other than an existing file ends the
  // search.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::wstring name = base + std::to_wstring(attempt);
    HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return WideToAnsi(name);
    }
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return std::string();
}

unsigned long ProcessId() {
  return GetCurrentProcessId();
}

const char* BuildLimits() {
  return "This Windows build has no bundled simulator: give a recorder with --host.\n";
}

bool IsTerminal(FILE* stream) {
  return _isatty(_fileno(stream)) != 0;
}

bool TakeStandardOutput(TakenStdout& taken) {
  std::fflush(stdout);
  int fds[2];
  if (_pipe(fds, 65536, _O_BINARY | _O_NOINHERIT) != 0) return false;
  const int saved = _dup(1);
  FILE* own = saved >= 0 ? _fdopen(saved, "w") : nullptr;
  if (own == nullptr || _dup2(fds[1], 1) != 0) {
    if (own != nullptr) {
      std::fclose(own);
    } else if (saved >= 0) {
      _close(saved);
    }
    _close(fds[0]);
    _close(fds[1]);
    return false;
  }
  _close(fds[1]);
  taken.own = own;
  taken.readFd = fds[0];
  taken.savedFd = saved;
  return true;
}

void GiveBackStandardOutput(TakenStdout& taken) {
  if (taken.own == nullptr) return;
  std::fflush(stdout);
  std::fflush(taken.own);
  _dup2(taken.savedFd, 1);
  std::fclose(taken.own);
  taken.own = nullptr;
  taken.savedFd = -1;
}

// An anonymous pipe cannot be waited on with a bound: the read blocks until
// bytes come or every write end is closed.
long ReadPipe(int fd, char* buffer, size_t size, int) {
  const int n = _read(fd, buffer, static_cast<unsigned>(size));
  return n < 0 ? -1 : static_cast<long>(n);
}

void ClosePipe(int fd) {
  if (fd >= 0) _close(fd);
}

// The probe for Windows links no socket library; its reasons go without
// this test of the port.
PortAnswer TryPort(const std::string&, uint16_t, int) {
  return PortAnswer::kUnknown;
}
