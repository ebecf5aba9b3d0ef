/*
 * Ties the captures of one probe run together and publishes its log through g_log until Finish,
 * after which PluginLog hands out an inactive capture.
 */
#include "probe_session.h"

#include <cstdio>

namespace {

const DebugLogCapture* g_log = nullptr;

}  // namespace

// echo_ reads log_.Path() while being built, so log_ must stay declared before it.
ProbeSession::ProbeSession(bool debug)
    : debug_(debug), log_(true), echo_(debug ? log_.Path() : std::string()), stdout_(debug) {
  g_log = &log_;
}

void ProbeSession::Finish() {
  if (finished_) return;
  finished_ = true;
  stdout_.Finish();
  echo_.Finish();
  if (!debug_ && stdout_.Lines() > 0) {
    std::fprintf(stderr,
                 "ipcamx-probe: the plug-in wrote %llu line%s to standard output (--debug shows "
                 "them)\n",
                 static_cast<unsigned long long>(stdout_.Lines()), stdout_.Lines() == 1 ? "" : "s");
  }
  g_log = nullptr;
}

const DebugLogCapture& PluginLog() {
  static const DebugLogCapture inactive(false);
  return g_log != nullptr ? *g_log : inactive;
}
