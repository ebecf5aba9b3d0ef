/*
 * Implements the probe's platform calls on POSIX with setenv, mkstemp and getpid.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "probe_platform.h"

void SetProcessEnv(const char* name, const std::string& value) {
  setenv(name, value.c_str(), 1);
}

std::string MakeTempFile(const std::string& prefix) {
  std::string name = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
  // mkstemp writes the name it chose over the six X's, so name is the real path afterwards.
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return std::string();
  ::close(fd);
  return name;
}

unsigned long ProcessId() {
  return static_cast<unsigned long>(::getpid());
}

const char* BuildLimits() {
  return "";
}
