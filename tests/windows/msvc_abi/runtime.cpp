// What the compiler asks of a C runtime in these programs: the entry point
// calls HostMain, memory comes from the process heap, and the helpers the
// generated code may call.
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

extern "C" int _purecall() {
  ExitProcess(70);
  return 0;
}

extern "C" void* memset(void* target, int value, size_t size) {
  FillBytes(target, static_cast<uint8_t>(value), size);
  return target;
}

extern "C" void* memcpy(void* target, const void* source, size_t size) {
  CopyBytes(target, source, size);
  return target;
}

void* operator new(size_t size) {
  return HeapAlloc(GetProcessHeap(), win32::kHeapZeroMemory, size);
}
void operator delete(void* memory) {
  if (memory != nullptr) HeapFree(GetProcessHeap(), 0, memory);
}
void operator delete(void* memory, size_t) {
  operator delete(memory);
}
