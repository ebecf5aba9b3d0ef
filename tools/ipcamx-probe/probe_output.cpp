/*
 * Holds the probe's output stream in one process-wide atomic pointer, so any thread may swap it;
 * null means stdout.
 */
#include "probe_output.h"

#include <atomic>

#include "probe_platform.h"

namespace {

std::atomic<FILE*> g_out{nullptr};

}  // namespace

FILE* ProbeOut() {
  FILE* out = g_out.load(std::memory_order_acquire);
  return out != nullptr ? out : stdout;
}

void SetProbeOut(FILE* out) {
  g_out.store(out, std::memory_order_release);
}

bool ProbeOutIsTerminal() {
  return IsTerminal(ProbeOut());
}
