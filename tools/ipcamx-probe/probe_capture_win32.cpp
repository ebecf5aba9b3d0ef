/*
 * Refuses the capture command on Windows with a message and the usage exit code.
 */
#include <cstdio>

#include "probe_capture.h"
#include "probe_setup.h"

int RunCapture(const std::vector<std::string>&) {
  std::fputs("ipcamx-probe capture needs the Linux probe (its recording relay is POSIX only)\n",
             stderr);
  return kExitUsage;
}
