/*
 * Answers --version by loading the plug-in and asking its version, printing straight to stdout
 * rather than through ProbeOut.
 */
#include "probe_version.h"

#include <cstdio>

#include "plugin_loader.h"
#include "probe_setup.h"
#include "version/version.h"

bool IsVersionRequest(const std::vector<std::string>& args) {
  return !args.empty() && args[0] == "--version";
}

int RunVersion(const std::vector<std::string>& args) {
  std::string path = DefaultPluginPath();
  // Stopping one short of the end means a last --plugin without a file is ignored. If the option
  // is repeated, the last one wins.
  for (size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--plugin") path = args[i + 1];
  }
  std::printf("ipcamx-probe %s (%s)\n", aurelcast::kVersion, aurelcast::kBuildKind);
  PluginLoader plugin;
  std::string error;
  if (!plugin.Load(path, error)) {
    std::printf("plug-in: %s\n", error.c_str());
    return kExitNoPlugin;
  }
  const std::string version = plugin.Version();
  if (version.empty()) {
    std::printf("plug-in %s: carries no version\n", path.c_str());
    return kExitNoPlugin;
  }
  std::printf("plug-in %s: %s\n", path.c_str(), version.c_str());
  return 0;
}
