/*
 * Brings a probe command to the point where it can talk to a recorder, and builds the records for
 * that. PrepareProbe loads the plug-in, then settles the target, starting the simulator if no host
 * was given. MakeProbeConnInfo needs the target it filled.
 */
#include "probe_setup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "probe_output.h"
#include "probe_platform.h"

// Cuts text so that a NUL always remains: a 64-byte field takes at most 63 characters. size must
// be at least 1, since size - 1 would wrap at 0.
void CopyText(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

SimulatorProcess::Settings EmbeddedSimulatorSettings(const ProbeOptions& options) {
  SimulatorProcess::Settings settings;
  settings.program = options.simulator.empty() ? OwnFolder() + "/recorder-sim" : options.simulator;
  settings.model = options.model;
  settings.user = options.user;
  settings.password = options.password;
  settings.echo = options.debug;
  return settings;
}

int PrepareProbe(const ProbeOptions& options, bool announcePlugin, PluginLoader& plugin,
                 SimulatorProcess& simulator, ProbeTarget& target) {
  target.pluginPath = options.plugin.empty() ? DefaultPluginPath() : options.plugin;
  std::string error;
  // Loading comes first, so a missing plug-in ends the run before a simulator is started.
  if (!plugin.Load(target.pluginPath, error)) {
    std::fprintf(stderr, "ipcamx-probe: %s\n", error.c_str());
    return kExitNoPlugin;
  }
  if (announcePlugin) std::fprintf(ProbeOut(), "plug-in: %s\n", target.pluginPath.c_str());

  target.host = options.host;
  target.port = options.port;
  target.embedded = target.host.empty();
  if (target.embedded) {
    if (!simulator.Start(EmbeddedSimulatorSettings(options), error)) {
      std::fprintf(stderr, "ipcamx-probe: %s\n", error.c_str());
      return kExitNoSimulator;
    }
    target.host = "127.0.0.1";
    // Replaces options.port, which has no effect on an embedded run.
    target.port = simulator.HttpPort();
    std::fprintf(ProbeOut(), "simulator: %s\n", simulator.ReadyLine().c_str());
  }
  return kExitConnected;
}

IPCamXConnInfo MakeProbeConnInfo(const ProbeOptions& options, const ProbeTarget& target) {
  IPCamXConnInfo info;
  std::memset(&info, 0, sizeof(info));
  CopyText(info.szIP, sizeof(info.szIP), target.host);
  info.wCmdPort = target.port;
  info.wDataPort = target.port;
  CopyText(info.szUserName, sizeof(info.szUserName), options.user);
  CopyText(info.szPassword, sizeof(info.szPassword), options.password);
  info.ulType = options.type;
  info.ulHttpTimeOut = options.httpTimeoutMs;
  info.ulConnectTimeOut = options.timeoutMs / 1000;
  info.ulConnectMode = options.mode;
  // Only the pointer is stored: options.token must outlive the record and stay unchanged while it
  // is in use.
  info.pProfileToken = options.token.c_str();
  return info;
}
