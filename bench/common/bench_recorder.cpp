/*
 * Builds the simulated recorder from fixed options plus a caller's session limit, and stops short
 * of starting it when the plug-in fails to load.
 */
#include "bench_recorder.h"

#include "bench_support.h"

namespace bench {
namespace {

sim::RecorderOptions Options(int sessionLimit) {
  sim::RecorderOptions options;
  options.model = "nvr8-dual";
  options.modelsDir = AURELCAST_MODELS_DIR;
  options.user = kUser;
  options.password = kPassword;
  options.sessionLimit = sessionLimit;
  return options;
}

}  // namespace

RecorderBench::RecorderBench(int sessionLimit) : recorder(Options(sessionLimit)) {}

bool RecorderBench::Start(const char* program) {
  // Comes before the load, so the plug-in finds the private folder already in the environment.
  UsePrivateAppData();
  if (!LoadPlugin(plugin, program)) return false;
  recorder.Start();
  return true;
}

}  // namespace bench
