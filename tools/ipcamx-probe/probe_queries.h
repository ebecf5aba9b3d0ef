// The probe's stand-alone queries: what a host's "add camera" page shows
// before it connects, and a camera's stream capability text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "ipcamx/query_records.h"

#include "ipcamx/ipcamx.h"
#include "plugin_loader.h"
#include "probe_options.h"
#include "probe_setup.h"

int RunProfiles(const ProbeOptions& options);
int RunCapabilities(const ProbeOptions& options);

// The query record of the stand-alone queries for options.camera.
ProfileQueryInfo MakeQuery(const ProbeOptions& options, const ProbeTarget& target);

// The queries themselves, as a host's setup page makes them.
int32_t QueryProfiles(const PluginLoader& plugin, ProfileQueryInfo& query,
                      std::vector<ProfileEntry>& entries);
std::vector<std::string> QueryProfileNames(const PluginLoader& plugin, ProfileQueryInfo& query);
int32_t QueryVideoSources(const PluginLoader& plugin, ProfileQueryInfo& query);
std::optional<std::string> QueryModel(const PluginLoader& plugin);
// The camera's stream capability text, asked through a connection.
std::optional<std::string> QueryCapabilityText(IIPCamXVideo* video, uint32_t camera);
