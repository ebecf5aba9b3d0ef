#include <cstdio>

#include "probe_capture.h"
#include "probe_setup.h"

const char* CaptureUsage() {
  return "ipcamx-probe capture needs the Linux probe (its recording relay is POSIX only)\n";
}

int RunCapture(const std::vector<std::string>&) {
  std::fputs(CaptureUsage(), stderr);
  return kExitUsage;
}
