// Texts of the probe on Windows are in the ANSI code page, as its command
// line arrives; the wide Windows functions get them converted.
#pragma once

#include <string>

std::wstring AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::wstring& text);
