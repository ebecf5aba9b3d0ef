// What every probe command runs inside: the plug-in's standard output taken
// off the terminal, and its debug log captured so that a failure can quote
// it (and, with --debug, shown on standard error as it comes).
#pragma once

#include "debug_log_capture.h"
#include "debug_log_echo.h"
#include "plugin_stdout.h"

class ProbeSession {
 public:
  // Before the plug-in is loaded.
  explicit ProbeSession(bool debug);
  ~ProbeSession() { Finish(); }
  ProbeSession(const ProbeSession&) = delete;
  ProbeSession& operator=(const ProbeSession&) = delete;

  // After the command: everything read, and the count of the plug-in's
  // standard-output lines on standard error unless they were shown.
  void Finish();

 private:
  bool debug_;
  bool finished_ = false;
  DebugLogCapture log_;
  DebugLogEcho echo_;
  PluginStdout stdout_;
};

// The plug-in's debug log as the running session captures it; an inactive
// capture outside a session.
const DebugLogCapture& PluginLog();
