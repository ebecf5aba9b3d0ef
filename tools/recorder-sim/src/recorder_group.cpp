/*
 * Runs several recorders that share one set of options, each on its own ports. The constructor
 * checks the port ranges before it creates a recorder, and a failed Start stops the whole group
 * before it rethrows.
 */
#include <stdexcept>

#include "model.h"
#include "recorder_sim/recorder_sim.h"

namespace sim {

RecorderGroup::RecorderGroup(const RecorderOptions& options, int count) {
  if (count < 1) throw std::invalid_argument("a group needs at least one recorder");
  const int last = count - 1;
  // With 6 recorders from port 65530 the last one gets 65535, which still fits; a seventh would
  // not.
  if ((options.httpPort != 0 && options.httpPort + last > 65535) ||
      (options.rtspPort != 0 && options.rtspPort + last > 65535)) {
    throw std::invalid_argument("the port range passes 65535");
  }
  // Two ranges of equal length overlap when each starts no later than the other ends: 8000 and
  // 8003 clash for 4 recorders, not for 3.
  if (options.httpPort != 0 && options.rtspPort != 0 &&
      options.httpPort <= options.rtspPort + last && options.rtspPort <= options.httpPort + last) {
    throw std::invalid_argument("the HTTP and RTSP port ranges overlap");
  }
  for (int i = 0; i < count; ++i) {
    RecorderOptions o = options;
    // Port 0 is passed on unchanged to every recorder.
    if (o.httpPort != 0) o.httpPort = static_cast<uint16_t>(o.httpPort + i);
    if (o.rtspPort != 0) o.rtspPort = static_cast<uint16_t>(o.rtspPort + i);
    recorders_.push_back(std::make_unique<Recorder>(o));
  }
}

RecorderGroup::~RecorderGroup() {
  Stop();
}

void RecorderGroup::Start() {
  try {
    for (auto& r : recorders_) r->Start();
  } catch (...) {
    Stop();
    throw;
  }
}

void RecorderGroup::Stop() {
  for (auto& r : recorders_) r->Stop();
}

std::vector<std::string> BundledModels(const std::string& modelsDir) {
  return ListModels(modelsDir);
}

}  // namespace sim
