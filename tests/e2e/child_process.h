// Runs a program to its end with a bound, collecting what it prints.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct ChildResult {
  int exitCode = -1;  // -1 when killed at the bound or by a signal
  bool timedOut = false;
  std::string out;
  std::string err;
};

ChildResult RunChild(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& extraEnv, uint32_t timeoutMs);
