/*
 * Sends one line to stdout in a single write, adding no line break.
 */
#include "media/standard_output.h"

#include <cstdio>

namespace media {

void WriteStandardOutput(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace media
