// What the compiler asks of a C runtime in these programs and libraries:
// memory from the process heap and the helpers generated code may call.
#include "win32_min.h"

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
