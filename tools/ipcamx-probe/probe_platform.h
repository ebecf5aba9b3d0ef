// What the probe needs of its operating system beyond the standard library;
// one implementation per platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// True when the stream writes to a terminal.
bool IsTerminal(FILE* stream);

// The process's standard output (descriptor 1) handed to a new pipe: own is
// a stream on the original descriptor, readFd the pipe's read end.
struct TakenStdout {
  FILE* own = nullptr;
  int readFd = -1;
  int savedFd = -1;
};
// False (and nothing changed) when the pipe or the copy could not be made.
bool TakeStandardOutput(TakenStdout& taken);
// Descriptor 1 as it was, which closes the pipe's write end; own is closed.
void GiveBackStandardOutput(TakenStdout& taken);
// Reads from the pipe: the bytes read, 0 at its end, -1 on an error, -2
// when nothing came within timeoutMs (where the platform can wait so).
long ReadPipe(int fd, char* buffer, size_t size, int timeoutMs);
void ClosePipe(int fd);

// What a TCP connection to a recorder's port found.
enum class PortAnswer { kUnknown, kOpen, kRefused, kSilent };
// Opens (and closes) one TCP connection to host:port, waiting up to
// timeoutMs; kUnknown where the platform does not try.
PortAnswer TryPort(const std::string& host, uint16_t port, int timeoutMs);
