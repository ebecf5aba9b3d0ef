/*
 * Builds printf-style text in two passes, one to measure and one to write, and hands it to the
 * debugger output for the DebugPrint pair. The variadic functions wrap their arguments in a
 * va_list and leave the formatting to FormatV.
 */
#include <cstdio>

#include "platform/debug_output.h"

namespace platform {
namespace {

// The formatter the header's printf checking describes (see the attribute).
__attribute__((format(printf, 3, 0))) int FormatInto(char* buffer, size_t size, const char* fmt,
                                                     va_list args) {
#if defined(_WIN32)
  return __mingw_vsnprintf(buffer, size, fmt, args);
#else
  return std::vsnprintf(buffer, size, fmt, args);
#endif
}

}  // namespace

std::string FormatV(const char* fmt, va_list args) {
  if (fmt == nullptr) return {};
  va_list measure;
  // A pass uses up its va_list, so both work on copies and args itself is not consumed.
  va_copy(measure, args);
  const int needed = FormatInto(nullptr, 0, fmt, measure);
  va_end(measure);
  // A negative count is a formatting error and 0 an empty result; both return empty text.
  if (needed <= 0) return {};
  std::string text(static_cast<size_t>(needed), '\0');
  va_list write;
  va_copy(write, args);
  // The size includes the terminating NUL, which lands on the string's own terminator.
  FormatInto(text.data(), text.size() + 1, fmt, write);
  va_end(write);
  return text;
}

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = FormatV(fmt, args);
  va_end(args);
  return text;
}

void DebugPrintW(const char* fmt, ...) {
  if (!DebugOutputEnabled()) return;
  va_list args;
  va_start(args, fmt);
  std::string text = FormatV(fmt, args);
  va_end(args);
  DebugOutputW(text);
}

void DebugPrintA(const char* fmt, ...) {
  if (!DebugOutputEnabled()) return;
  va_list args;
  va_start(args, fmt);
  std::string text = FormatV(fmt, args);
  va_end(args);
  DebugOutputA(text);
}

}  // namespace platform
