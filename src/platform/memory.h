// Reads of this process's memory through a pointer a caller handed in that
// may be unreadable: an unreadable address fails cleanly instead of faulting.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// Copies size bytes from address; false when any of them cannot be read.
bool ReadOwnMemory(const void* address, void* out, size_t size);

// The NUL-terminated text at address, at most maxChars characters of it;
// nullopt when a byte before its end (or before maxChars) cannot be read.
std::optional<std::string> ReadOwnText(const char* address, size_t maxChars);

}  // namespace platform
