#pragma once

// The options of the recorder-sim program.

#include <string>
#include <vector>

#include "recorder_sim/recorder_sim.h"

namespace sim {

struct CommandLine {
  RecorderOptions options;
  int count = 1;
  bool help = false;
  bool listModels = false;
  std::string error;  // non-empty when the arguments are wrong
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);
std::string Usage();

}  // namespace sim
