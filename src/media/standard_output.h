// The few lines the plug-in writes to its standard output stream.
#pragma once

#include <string>

namespace media {

// Writes the line whole and flushes, so lines of several threads stay apart.
void WriteStandardOutput(const std::string& line);

}  // namespace media
