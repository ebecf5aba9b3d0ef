// The few Windows functions a program of the host's ABI calls here, without
// the platform SDK or a C runtime, and the helpers the compiler expects.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
// Declares by hand the system calls, constants and record layouts these programs need, and
// supplies byte and text helpers in place of a C runtime's. Handles are plain void pointers, and
// the signatures must match the system's binary interface exactly, because no SDK header is there
// to contradict them. The memset and memcpy of the runtime are built on FillBytes and CopyBytes,
// so those two must not end up calling back into them.
__declspec(dllimport) void* __stdcall LoadLibraryW(const wchar_t* name);
__declspec(dllimport) void* __stdcall LoadLibraryExW(const wchar_t* name, void* file,
                                                     unsigned long flags);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) int __stdcall FreeLibrary(void* module);
__declspec(dllimport) unsigned long __stdcall GetModuleFileNameW(void* module, wchar_t* path,
                                                                 unsigned long size);
__declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
__declspec(dllimport) int __stdcall WriteFile(void* file, const void* data, unsigned long size,
                                              unsigned long* written, void* overlapped);
__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);
// With manualReset nonzero the event stays set, releasing every waiter, until ResetEvent is
// called; with zero it releases one waiter and clears itself.
__declspec(dllimport) void* __stdcall CreateEventW(void* attributes, int manualReset,
                                                   int initialState, const wchar_t* name);
__declspec(dllimport) int __stdcall SetEvent(void* event);
__declspec(dllimport) int __stdcall ResetEvent(void* event);
__declspec(dllimport) unsigned long __stdcall WaitForSingleObject(void* handle, unsigned long ms);
__declspec(dllimport) int __stdcall CloseHandle(void* handle);
__declspec(dllimport) unsigned long __stdcall GetTickCount();
__declspec(dllimport) wchar_t* __stdcall GetCommandLineW();
__declspec(dllimport) void __stdcall Sleep(unsigned long ms);
__declspec(dllimport) unsigned long __stdcall GetLastError();
__declspec(dllimport) unsigned long __stdcall GetCurrentThreadId();
__declspec(dllimport) void* __stdcall GetModuleHandleW(const wchar_t* name);
__declspec(dllimport) void* __stdcall CreateThread(void* attributes, size_t stackSize,
                                                   unsigned long(__stdcall* start)(void*),
                                                   void* parameter, unsigned long flags,
                                                   unsigned long* threadId);
__declspec(dllimport) void __stdcall GetSystemTime(void* systemTime);
__declspec(dllimport) void* __stdcall GetProcessHeap();
__declspec(dllimport) unsigned long __stdcall GetCurrentProcessId();
__declspec(dllimport) void* __stdcall CreateToolhelp32Snapshot(unsigned long flags,
                                                               unsigned long processId);
__declspec(dllimport) int __stdcall Thread32First(void* snapshot, void* entry);
__declspec(dllimport) int __stdcall Thread32Next(void* snapshot, void* entry);
__declspec(dllimport) size_t __stdcall VirtualQuery(const void* address, void* info, size_t size);
__declspec(dllimport) void* __stdcall HeapAlloc(void* heap, unsigned long flags, size_t size);
__declspec(dllimport) int __stdcall HeapFree(void* heap, unsigned long flags, void* memory);
}

namespace win32 {
constexpr unsigned long kStdOutput = static_cast<unsigned long>(-11);
constexpr unsigned long kWaitObject0 = 0;
constexpr unsigned long kHeapZeroMemory = 8;
// Makes CreateThread take stackSize as the address space to reserve instead of the amount to
// commit at once.
constexpr unsigned long kStackSizeIsReservation = 0x10000;
constexpr unsigned long kWaitTimeout = 0x102;
// A thread snapshot covers the whole system whatever process id is passed, so entries must be
// filtered by th32OwnerProcessID.
constexpr unsigned long kSnapThread = 4;
constexpr unsigned long kMemFree = 0x10000;
constexpr unsigned long kMemCommit = 0x1000;

// The layout is the system's, so field order and widths are fixed. Set dwSize to the size of the
// struct before Thread32First, which fails otherwise.
struct ThreadEntry32 {
  unsigned long dwSize;
  unsigned long cntUsage;
  unsigned long th32ThreadID;
  unsigned long th32OwnerProcessID;
  long tpBasePri;
  long tpDeltaPri;
  unsigned long dwFlags;
};

// Filled by VirtualQuery, so the layout must stay the system's. In a 64-bit build the compiler
// pads after AllocationProtect to align RegionSize, giving 48 bytes in all.
struct MemoryBasicInformation {
  void* BaseAddress;
  void* AllocationBase;
  unsigned long AllocationProtect;
  size_t RegionSize;
  unsigned long State;
  unsigned long Protect;
  unsigned long Type;
};
}  // namespace win32

// Byte helpers of our own: there is no C runtime to supply them.
inline void FillBytes(void* target, uint8_t value, size_t size) {
  // Volatile keeps the compiler from turning the loop into a call to memset, which is itself
  // implemented with this function and would recurse without end.
  volatile uint8_t* p = static_cast<volatile uint8_t*>(target);
  for (size_t i = 0; i < size; ++i) p[i] = value;
}
inline void CopyBytes(void* target, const void* source, size_t size) {
  // Volatile for the same reason, here against memcpy. Bytes are copied upwards, so an overlapping
  // target must not start above the source.
  volatile uint8_t* t = static_cast<volatile uint8_t*>(target);
  const uint8_t* s = static_cast<const uint8_t*>(source);
  for (size_t i = 0; i < size; ++i) t[i] = s[i];
}
inline bool SameBytes(const void* a, const void* b, size_t size) {
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  // A size of 0 compares equal without reading either pointer.
  for (size_t i = 0; i < size; ++i) {
    if (x[i] != y[i]) return false;
  }
  return true;
}
inline bool SameText(const char* a, const char* b) {
  // Stops at the first difference or at the end of a, and the final comparison settles both: "ab"
  // against "abc" ends with the terminator against c, so false. Neither pointer may be null.
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}
