/*
 * Sends the debug log to a unique temporary file while an object lives, and reads it back for
 * tests. The environment variable is changed before each reload, because the reload is what
 * applies it. Queries reopen the file, so they see the lines written up to that call.
 */
#include "debug_log_capture.h"

#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/debug_output.h"

DebugLogCapture::DebugLogCapture() {
  char name[] = "/tmp/aurelcast-log-XXXXXX";
  const int fd = mkstemp(name);
  if (fd >= 0) close(fd);
  path_ = name;
  setenv("AURELCAST_DEBUG_LOG", path_.c_str(), 1);
  platform::ReloadDebugLogSetting();
}

DebugLogCapture::~DebugLogCapture() {
  unsetenv("AURELCAST_DEBUG_LOG");
  platform::ReloadDebugLogSetting();
  std::remove(path_.c_str());
}

std::vector<std::string> DebugLogCapture::Lines() const {
  std::ifstream in(path_, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line + "\n");
  return lines;
}

bool DebugLogCapture::Contains(const std::string& text) const {
  return Count(text) > 0;
}

size_t DebugLogCapture::Count(const std::string& text) const {
  std::ifstream in(path_, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  const std::string s = all.str();
  size_t n = 0;
  // The search resumes one character after a match's start, so overlapping matches count too.
  for (size_t pos = s.find(text); pos != std::string::npos; pos = s.find(text, pos + 1)) ++n;
  return n;
}
