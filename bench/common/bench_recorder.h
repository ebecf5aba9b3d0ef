// The start of a benchmark against the in-process recorder: a private
// application-data folder, the staged plug-in loaded as a host loads it, and
// the nvr8-dual model running with the benchmarks' account.
#pragma once

#include "plugin_loader.h"
#include "recorder_sim/recorder_sim.h"

namespace bench {

class RecorderBench {
 public:
  // The recorder takes sessionLimit sessions at once.
  explicit RecorderBench(int sessionLimit);

  // False, the reason on standard error after program's name, when the
  // plug-in cannot be loaded; the recorder then stays stopped.
  bool Start(const char* program);

  PluginLoader plugin;
  sim::Recorder recorder;
};

}  // namespace bench
