// Debugger output. Lines are formatted here, never from recorder or host
// text used as a format. With AURELCAST_DEBUG_LOG set to a file name every
// line is also appended there as UTF-8, a whole line at a time; the value
// "stderr" sends the lines to standard error.
#pragma once

#include <cstdarg>
#include <string>

// printf checking that matches the formatter actually used: the GNU one on
// every platform (mingw-w64 included, where plain "printf" means the MS one).
#if defined(_WIN32)
#define AURELCAST_PRINTF_FORMAT(fmt, args) __attribute__((format(gnu_printf, fmt, args)))
#else
#define AURELCAST_PRINTF_FORMAT(fmt, args) __attribute__((format(printf, fmt, args)))
#endif

namespace platform {

// The wide and the narrow debugger-output call; text is UTF-8.
void DebugOutputW(const std::string& utf8);
void DebugOutputA(const std::string& text);

std::string FormatV(const char* fmt, va_list args) AURELCAST_PRINTF_FORMAT(1, 0);
std::string Format(const char* fmt, ...) AURELCAST_PRINTF_FORMAT(1, 2);

// Printf-style helpers that end in one debugger-output call each; they
// format nothing when DebugOutputEnabled() is false.
void DebugPrintW(const char* fmt, ...) AURELCAST_PRINTF_FORMAT(1, 2);
void DebugPrintA(const char* fmt, ...) AURELCAST_PRINTF_FORMAT(1, 2);

// False when no line written now can reach anyone, so a caller may skip
// formatting it: on POSIX, while AURELCAST_DEBUG_LOG names no target; on
// Windows never, as a debugger may attach at any time.
bool DebugOutputEnabled();

// Re-reads AURELCAST_DEBUG_LOG (tests change it between cases).
void ReloadDebugLogSetting();

}  // namespace platform
