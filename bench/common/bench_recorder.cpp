#include "bench_recorder.h"

#include "bench_support.h"

namespace bench {

sim::RecorderOptions RecorderOptions(int sessionLimit) {
  sim::RecorderOptions options;
  options.model = "nvr8-dual";
  options.modelsDir = AURELCAST_MODELS_DIR;
  options.user = kUser;
  options.password = kPassword;
  options.sessionLimit = sessionLimit;
  return options;
}

}  // namespace bench
