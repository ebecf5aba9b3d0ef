/*
 * Points the platform's debug log at a file named after the running test while the object lives,
 * and answers each query by rereading that file.
 */
#include "log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/debug_output.h"

LogCapture::LogCapture() {
  // Names of parameterised cases hold slashes.
  std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
  std::replace(name.begin(), name.end(), '/', '_');
  path_ = testing::TempDir() + "host-objects-" + name + ".log";
  // Lines left by an earlier run would otherwise be counted.
  std::remove(path_.c_str());
  // Must precede the reload that applies it.
  setenv("AURELCAST_DEBUG_LOG", path_.c_str(), 1);
  platform::ReloadDebugLogSetting();
}

LogCapture::~LogCapture() {
  unsetenv("AURELCAST_DEBUG_LOG");
  platform::ReloadDebugLogSetting();
  std::remove(path_.c_str());
}

std::string LogCapture::Text() const {
  std::ifstream in(path_, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

size_t LogCapture::Count(const std::string& text) const {
  const std::string all = Text();
  size_t n = 0;
  // Stepping by one counts overlaps: aa occurs twice in aaa.
  for (size_t pos = all.find(text); pos != std::string::npos; pos = all.find(text, pos + 1)) ++n;
  return n;
}
