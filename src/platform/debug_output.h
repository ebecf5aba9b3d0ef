// Debugger output. Lines are formatted here, never from recorder or host
// text used as a format. With AURELCAST_DEBUG_LOG set to a file name every
// line is also appended there as UTF-8, a whole line at a time; the value
// "stderr" sends the lines to standard error.
#pragma once

#include <cstdarg>
#include <string>

namespace platform {

// The wide and the narrow debugger-output call; text is UTF-8.
void DebugOutputW(const std::string& utf8);
void DebugOutputA(const std::string& text);

std::string FormatV(const char* fmt, va_list args);
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Printf-style helpers that end in one debugger-output call each.
void DebugPrintW(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void DebugPrintA(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Re-reads AURELCAST_DEBUG_LOG (tests change it between cases).
void ReloadDebugLogSetting();

}  // namespace platform
