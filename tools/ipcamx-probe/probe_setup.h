// What both probe commands start from: the plug-in loaded, a recorder to
// talk to (the embedded simulator when no host is given) and the host's
// connection record for it.
#pragma once

#include <cstdint>
#include <string>

#include "ipcamx/conn_info.h"
#include "plugin_loader.h"
#include "probe_options.h"
#include "simulator_process.h"

enum ProbeExit {
  kExitConnected = 0,
  kExitRefused = 1,
  kExitUsage = 2,
  kExitNoPlugin = 3,
  kExitTimedOut = 4,
  kExitNoSimulator = 5,
};

struct ProbeTarget {
  std::string pluginPath;
  std::string host;
  uint16_t port = 0;
  bool embedded = false;  // the simulator was started for this run
};

// The bundled simulator a command starts when no host is given.
SimulatorProcess::Settings EmbeddedSimulatorSettings(const ProbeOptions& options);

// kExitConnected when ready; otherwise the exit code, its reason printed.
int PrepareProbe(const ProbeOptions& options, bool announcePlugin, PluginLoader& plugin,
                 SimulatorProcess& simulator, ProbeTarget& target);

IPCamXConnInfo MakeProbeConnInfo(const ProbeOptions& options, const ProbeTarget& target);

void CopyText(char* field, size_t size, const std::string& text);
