// The entry point of a program without a C runtime: splits the command
// line and calls HostMain.
#include "win32_min.h"

int HostMain(int argc, wchar_t** argv);

namespace {

constexpr int kMaxArgs = 16;
constexpr size_t kMaxArgText = 4096;
wchar_t g_argText[kMaxArgText];
wchar_t* g_args[kMaxArgs];

// Blank-separated words; double quotes group, as the usual command line rule
// without its backslash cases.
int SplitCommandLine() {
  const wchar_t* p = GetCommandLineW();
  size_t used = 0;
  int count = 0;
  while (*p != 0 && count < kMaxArgs) {
    while (*p == L' ' || *p == L'\t') ++p;
    if (*p == 0) break;
    g_args[count++] = &g_argText[used];
    bool quoted = false;
    while (*p != 0 && (quoted || (*p != L' ' && *p != L'\t'))) {
      if (*p == L'"') {
        quoted = !quoted;
      } else if (used + 1 < kMaxArgText) {
        g_argText[used++] = *p;
      }
      ++p;
    }
    if (used + 1 < kMaxArgText) g_argText[used++] = 0;
  }
  return count;
}

}  // namespace

extern "C" void mainCRTStartup() {
  const int argc = SplitCommandLine();
  ExitProcess(static_cast<unsigned int>(HostMain(argc, g_args)));
}
