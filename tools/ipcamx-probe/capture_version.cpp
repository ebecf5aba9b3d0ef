/*
 * Returns the version constant the project's build supplies, as a string.
 */
#include "capture_version.h"

#include "version/version.h"

std::string CaptureVersion() {
  return aurelcast::kVersion;
}
