#include "capture_version.h"

#ifndef AURELCAST_PROJECT_VERSION
#define AURELCAST_PROJECT_VERSION "unknown"
#endif

std::string CaptureVersion() {
  return AURELCAST_PROJECT_VERSION;
}
