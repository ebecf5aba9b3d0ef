// Windows: no simulator comes with this build, so every command needs a
// recorder's address.
#include "simulator_process.h"

SimulatorProcess::~SimulatorProcess() = default;

bool SimulatorProcess::Start(const Settings&, std::string& error) {
  error =
      "this build has no bundled recorder simulator: give a recorder with --host ADDRESS "
      "[--port N]";
  return false;
}

void SimulatorProcess::Stop() {}
