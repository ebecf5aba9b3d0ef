// What the probe needs of its operating system beyond the standard library;
// one implementation per platform.
#pragma once

#include <string>

// Sets a variable of the process's environment, where the plug-in and its
// libraries read it.
void SetProcessEnv(const char* name, const std::string& value);

// A new, empty file in the temporary folder whose name starts with prefix;
// its path, or empty text when none could be made.
std::string MakeTempFile(const std::string& prefix);

unsigned long ProcessId();

// What this build cannot do, for the usage text; empty when nothing.
const char* BuildLimits();
