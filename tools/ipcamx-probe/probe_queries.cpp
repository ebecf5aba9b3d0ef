#include "probe_queries.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device_report.h"
#include "host_callbacks.h"
#include "ipcamx/ipcamx.h"
#include "ipcamx/query_records.h"
#include "plugin_loader.h"
#include "probe_setup.h"
#include "simulator_process.h"

namespace {

// ONVIFSetInfo commands and IPCamXSetInfo's profile-name command.
constexpr int32_t kOnvifModelName = 1;
constexpr int32_t kOnvifVideoSources = 5;
constexpr int32_t kOnvifProfiles = 7;
constexpr int32_t kSetInfoProfileNames = 367;
// Video command 335: the stream capability text.
constexpr int32_t kCmdStreamSetting = 335;

constexpr uint32_t kProfileCapacity = 64;
constexpr uint32_t kNameSlots = 16;
constexpr uint32_t kNameSlotSize = 64;
constexpr size_t kModelNameSize = 64;

ProfileQueryInfo MakeQuery(const ProbeOptions& options, const ProbeTarget& target) {
  ProfileQueryInfo query;
  std::memset(&query, 0, sizeof(query));
  query.dwCamIndex = options.camera;
  CopyText(query.szIP, sizeof(query.szIP), target.host);
  query.dwPort = target.port;
  CopyText(query.szUserName, sizeof(query.szUserName), options.user);
  CopyText(query.szPassword, sizeof(query.szPassword), options.password);
  return query;
}

int Prepare(const ProbeOptions& options, PluginLoader& plugin, SimulatorProcess& simulator,
            ProbeTarget& target) {
  const int ready = PrepareProbe(options, true, plugin, simulator, target);
  if (ready != kExitConnected) return ready;
  std::printf("recorder: %s:%u user %s camera %u\n", target.host.c_str(),
              static_cast<unsigned>(target.port), options.user.c_str(),
              static_cast<unsigned>(options.camera));
  std::fflush(stdout);
  return kExitConnected;
}

}  // namespace

int RunProfiles(const ProbeOptions& options) {
  PluginLoader plugin;
  SimulatorProcess simulator;
  ProbeTarget target;
  const int ready = Prepare(options, plugin, simulator, target);
  if (ready != kExitConnected) return ready;

  ProfileQueryInfo query = MakeQuery(options, target);
  const auto queryArg = reinterpret_cast<intptr_t>(&query);

  std::vector<ProfileEntry> entries(kProfileCapacity);
  const int32_t count = plugin.onvifSetInfo(kOnvifProfiles, kProfileCapacity, 0,
                                            reinterpret_cast<intptr_t>(entries.data()), queryArg);
  std::printf("profiles of camera %u: %d\n", static_cast<unsigned>(options.camera),
              static_cast<int>(count));
  for (int32_t i = 0; i < count && i < static_cast<int32_t>(kProfileCapacity); ++i) {
    const ProfileEntry& e = entries[static_cast<size_t>(i)];
    std::printf("  %s %dx%d %s\n", FieldText(e.szProfileToken, sizeof(e.szProfileToken)).c_str(),
                static_cast<int>(e.nWidth), static_cast<int>(e.nHeight),
                FieldText(e.szCodecName, sizeof(e.szCodecName)).c_str());
  }

  std::vector<char> names(size_t{kNameSlots} * kNameSlotSize, '\0');
  SetInfoProfileNameRequest nameRequest{0, reinterpret_cast<uintptr_t>(&query),
                                        reinterpret_cast<uintptr_t>(names.data()), kNameSlots,
                                        kNameSlotSize};
  plugin.setInfo(kSetInfoProfileNames, &nameRequest);
  const auto nameCount = static_cast<uint32_t>(nameRequest.max_names);
  std::printf("profile names of camera %u:", static_cast<unsigned>(options.camera));
  for (uint32_t i = 0; i < nameCount && i < kNameSlots; ++i) {
    std::printf(" %s", FieldText(names.data() + size_t{i} * kNameSlotSize, kNameSlotSize).c_str());
  }
  std::printf("%s\n", nameCount == 0 ? " none" : "");

  const int32_t sources = plugin.onvifSetInfo(kOnvifVideoSources, 0, 0, 0, queryArg);
  std::printf("video sources: %d\n", static_cast<int>(sources));

  char model[kModelNameSize] = {};
  const int32_t haveModel =
      plugin.onvifSetInfo(kOnvifModelName, 0, 0, reinterpret_cast<intptr_t>(model), 0);
  std::printf("model: %s\n", haveModel == 1 ? FieldText(model, sizeof(model)).c_str() : "(none)");
  std::fflush(stdout);
  simulator.Stop();
  return count > 0 && sources > 0 && haveModel == 1 ? kExitConnected : kExitRefused;
}

int RunCapabilities(const ProbeOptions& options) {
  PluginLoader plugin;
  SimulatorProcess simulator;
  ProbeTarget target;
  const int ready = Prepare(options, plugin, simulator, target);
  if (ready != kExitConnected) return ready;

  // The capability text is asked through a connection's video interface.
  IPCamXConnInfo info = MakeProbeConnInfo(options, target);
  ProbeConnCallback connCallback;
  ProbeCallbackCtrl callbackCtrl;
  IIPCamXObject* object = nullptr;
  const int32_t index = plugin.connect(&info, &connCallback, &object);
  if (index < 0) {
    std::fprintf(stderr, "ipcamx-probe: IPCamXConnect returned %d\n", static_cast<int>(index));
    return kExitRefused;
  }
  if (object != nullptr) object->SetCallbackCtrl(&callbackCtrl);
  int exitCode = kExitRefused;
  const std::optional<ConnectOutcome> outcome = connCallback.Wait(options.timeoutMs);
  if (!outcome) {
    std::printf("outcome: no connection callback within %u ms\n",
                static_cast<unsigned>(options.timeoutMs));
    exitCode = kExitTimedOut;
  } else if (outcome->result != 0) {
    std::printf("outcome: %d\n", static_cast<int>(outcome->result));
  } else if (object == nullptr || object->m_pVideo == nullptr) {
    std::printf("no video interface\n");
  } else {
    StreamSettingRequest request{};
    request.dwCamIndex = options.camera;
    const bool sized = object->m_pVideo->Extend(kCmdStreamSetting, &request, 0);
    std::vector<char> text;
    bool filled = false;
    if (sized) {
      // The buffer has to be longer than the need.
      text.assign(size_t{request.NeedLength} + 1, '\0');
      request.pBuffer = text.data();
      request.InputLength = static_cast<uint32_t>(text.size());
      filled = object->m_pVideo->Extend(kCmdStreamSetting, &request, 0);
    }
    if (filled) {
      std::printf("capability text (%u bytes with its NUL):\n%s",
                  static_cast<unsigned>(request.NeedLength), text.data());
      exitCode = kExitConnected;
    } else {
      std::printf("capability text: none\n");
    }
  }
  std::fflush(stdout);
  plugin.disconnect(index);
  simulator.Stop();
  return exitCode;
}
