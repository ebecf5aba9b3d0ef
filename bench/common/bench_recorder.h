// The in-process recorder of the benchmarks that run one: a bundled model
// with the benchmarks' account.
#pragma once

#include "recorder_sim/recorder_sim.h"

namespace bench {

// The nvr8-dual model from the source tree, taking sessionLimit sessions.
sim::RecorderOptions RecorderOptions(int sessionLimit);

}  // namespace bench
