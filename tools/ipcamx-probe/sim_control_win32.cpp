// Windows: the simulator's control API belongs to the bundled simulator,
// which this build lacks; the commands call it only for a simulator they
// started, so nothing here is reached. Every call answers "nothing read".
#include "sim_control.h"

int PostSimControl(uint16_t, const std::string&, const std::string&) {
  return 0;
}

int SimControl(uint16_t, const std::string&, const std::string&, const std::string&,
               std::string* answer) {
  if (answer != nullptr) answer->clear();
  return 0;
}

std::string GetSimControl(uint16_t, const std::string&) {
  return std::string();
}
