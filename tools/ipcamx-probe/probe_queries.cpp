/*
 * Runs two commands that question a recorder and print the answers, and holds the single queries
 * they are built from. RunProfiles calls the plug-in's set-info functions directly with a filled
 * query record and opens no connection of its own. RunCapabilities has to connect first, because
 * its text comes from the connection's video interface. Both begin with Prepare, remember a
 * position in the plug-in's log before they ask, and on failure print a reason drawn from the
 * lines logged since. The simulator is stopped last, once nothing more is asked of it.
 */
#include "probe_queries.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device_report.h"
#include "failure_reason.h"
#include "host_callbacks.h"
#include "ipcamx/ipcamx.h"
#include "ipcamx/query_records.h"
#include "plugin_loader.h"
#include "probe_connection.h"
#include "probe_output.h"
#include "probe_session.h"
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

// Sizes of the buffers handed to the plug-in. Each goes along with its call except kModelNameSize,
// which QueryModel does not pass on.
constexpr uint32_t kProfileCapacity = 64;
constexpr uint32_t kNameSlots = 16;
constexpr uint32_t kNameSlotSize = 64;
constexpr size_t kModelNameSize = 64;

// Adds the recorder line to PrepareProbe, and only on success; any other exit code is passed on
// for the command to return. The flush puts the line out before the queries, which may take long.
int Prepare(const ProbeOptions& options, PluginLoader& plugin, SimulatorProcess& simulator,
            ProbeTarget& target) {
  const int ready = PrepareProbe(options, true, plugin, simulator, target);
  if (ready != kExitConnected) return ready;
  std::fprintf(ProbeOut(), "recorder: %s:%u user %s camera %u\n", target.host.c_str(),
               static_cast<unsigned>(target.port), options.user.c_str(),
               static_cast<unsigned>(options.camera));
  std::fflush(ProbeOut());
  return kExitConnected;
}

}  // namespace

// The record is zeroed as raw bytes first, so fields not set here reach the plug-in as 0. CopyText
// cuts text that is too long for its field.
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

// Returns the plug-in's count unchanged, while entries is cut to what the buffer can hold. A count
// of 70 leaves 64 entries but still returns 70, and a count of -1 leaves none, so callers should
// walk entries rather than loop up to the count.
int32_t QueryProfiles(const PluginLoader& plugin, ProfileQueryInfo& query,
                      std::vector<ProfileEntry>& entries) {
  // The vector must have its full size before the call, since the plug-in gets only a raw pointer
  // and the capacity. The resize afterwards drops the unused tail.
  entries.assign(kProfileCapacity, ProfileEntry{});
  const int32_t count = plugin.onvifSetInfo(kOnvifProfiles, kProfileCapacity, 0,
                                            reinterpret_cast<intptr_t>(entries.data()),
                                            reinterpret_cast<intptr_t>(&query));
  entries.resize(static_cast<size_t>(std::clamp<int32_t>(count, 0, kProfileCapacity)));
  return count;
}

std::vector<std::string> QueryProfileNames(const PluginLoader& plugin, ProfileQueryInfo& query) {
  // One block of 16 slots of 64 bytes, 1024 in all, filled with NULs. Name i starts at byte i *
  // 64, so the third name is at 128.
  std::vector<char> names(size_t{kNameSlots} * kNameSlotSize, '\0');
  SetInfoProfileNameRequest nameRequest{0, reinterpret_cast<uintptr_t>(&query),
                                        reinterpret_cast<uintptr_t>(names.data()), kNameSlots,
                                        kNameSlotSize};
  plugin.setInfo(kSetInfoProfileNames, &nameRequest);
  // max_names goes in as the number of slots and is read back as the number of names. The loop
  // below also stops at 16, so a larger value cannot lead it past the buffer.
  const auto nameCount = static_cast<uint32_t>(nameRequest.max_names);
  std::vector<std::string> out;
  for (uint32_t i = 0; i < nameCount && i < kNameSlots; ++i) {
    out.push_back(FieldText(names.data() + size_t{i} * kNameSlotSize, kNameSlotSize));
  }
  return out;
}

int32_t QueryVideoSources(const PluginLoader& plugin, ProfileQueryInfo& query) {
  return plugin.onvifSetInfo(kOnvifVideoSources, 0, 0, 0, reinterpret_cast<intptr_t>(&query));
}

// Unlike the profile and video source queries, this one passes no query record. Only a result of 1
// counts as an answer; the text itself may still be empty.
std::optional<std::string> QueryModel(const PluginLoader& plugin) {
  char model[kModelNameSize] = {};
  if (plugin.onvifSetInfo(kOnvifModelName, 0, 0, reinterpret_cast<intptr_t>(model), 0) != 1) {
    return std::nullopt;
  }
  return FieldText(model, sizeof(model));
}

// Asks twice with the same request: first without a buffer, to learn NeedLength, then with one of
// the right size. A NeedLength of 100 gives a buffer and an InputLength of 101. If either call is
// refused the result is nullopt, which differs from an empty text.
std::optional<std::string> QueryCapabilityText(IIPCamXVideo* video, uint32_t camera) {
  StreamSettingRequest request{};
  request.dwCamIndex = camera;
  if (!video->Extend(kCmdStreamSetting, &request, 0)) return std::nullopt;
  // The buffer has to be longer than the need.
  std::vector<char> text(size_t{request.NeedLength} + 1, '\0');
  request.pBuffer = text.data();
  request.InputLength = static_cast<uint32_t>(text.size());
  if (!video->Extend(kCmdStreamSetting, &request, 0)) return std::nullopt;
  // Built from a C string, so the result ends at the first NUL and not at the buffer's length.
  return std::string(text.data());
}

int RunProfiles(const ProbeOptions& options) {
  PluginLoader plugin;
  SimulatorProcess simulator;
  ProbeTarget target;
  const int ready = Prepare(options, plugin, simulator, target);
  if (ready != kExitConnected) return ready;

  ProfileQueryInfo query = MakeQuery(options, target);
  // Taken before the first query, so that a failure quotes only lines logged by these queries.
  const uint64_t logMark = PluginLog().Mark();
  const auto started = std::chrono::steady_clock::now();

  std::vector<ProfileEntry> entries;
  const int32_t count = QueryProfiles(plugin, query, entries);
  std::fprintf(ProbeOut(), "profiles of camera %u: %d\n", static_cast<unsigned>(options.camera),
               static_cast<int>(count));
  for (const ProfileEntry& e : entries) {
    std::fprintf(ProbeOut(), "  %s %dx%d %s\n",
                 FieldText(e.szProfileToken, sizeof(e.szProfileToken)).c_str(),
                 static_cast<int>(e.nWidth), static_cast<int>(e.nHeight),
                 FieldText(e.szCodecName, sizeof(e.szCodecName)).c_str());
  }

  const std::vector<std::string> names = QueryProfileNames(plugin, query);
  std::fprintf(ProbeOut(), "profile names of camera %u:", static_cast<unsigned>(options.camera));
  for (const std::string& name : names) std::fprintf(ProbeOut(), " %s", name.c_str());
  std::fprintf(ProbeOut(), "%s\n", names.empty() ? " none" : "");

  const int32_t sources = QueryVideoSources(plugin, query);
  std::fprintf(ProbeOut(), "video sources: %d\n", static_cast<int>(sources));

  const std::optional<std::string> model = QueryModel(plugin);
  std::fprintf(ProbeOut(), "model: %s\n", model ? model->c_str() : "(none)");
  // All three answers are needed for success. Missing profile names are printed as none but do not
  // count as a failure.
  const bool answered = count > 0 && sources > 0 && model;
  if (!answered) {
    // The queries log in as a connection does: their failure reads alike.
    ConnectAttempt attempt;
    attempt.host = target.host;
    attempt.port = target.port;
    attempt.user = options.user;
    attempt.result = 1;
    // The time covers all the queries together, not just the one that failed.
    attempt.waitedMs = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now() - started)
                                                 .count());
    attempt.httpTimeoutMs = options.httpTimeoutMs;
    attempt.log = PluginLog().LinesSince(logMark);
    FailureReason reason = ExplainConnectFailure(attempt);
    // The port is tried only when the log alone does not settle the reason, as this can take
    // another 3 seconds once the host is resolved. The explanation is then made anew with the
    // port's answer.
    if (reason.askPort) {
      attempt.portAnswer = TryPort(target.host, target.port, 3000);
      reason = ExplainConnectFailure(attempt);
    }
    // At least one answer came, so a reason for a failed login would mislead. Only the text is
    // replaced; the rest of reason stays.
    if (count > 0 || sources > 0 || model) {
      reason.text = "the recorder left questions unanswered";
    }
    std::fputs(FormatReason(reason).c_str(), ProbeOut());
  }
  std::fflush(ProbeOut());
  simulator.Stop();
  return answered ? kExitConnected : kExitRefused;
}

int RunCapabilities(const ProbeOptions& options) {
  PluginLoader plugin;
  SimulatorProcess simulator;
  ProbeTarget target;
  const int ready = Prepare(options, plugin, simulator, target);
  if (ready != kExitConnected) return ready;

  // The capability text is asked through a connection's video interface.
  IPCamXConnInfo info = MakeProbeConnInfo(options, target);
  // Declared before connection and therefore destroyed after it, so the callbacks' target outlives
  // the connection on every return path.
  ProbeCallbackCtrl callbackCtrl;
  ProbeConnection connection(plugin);
  if (!connection.Connect(info, &callbackCtrl)) return kExitRefused;
  int exitCode = connection.Await(options.timeoutMs, ProbeNeeds::kVideo);
  if (exitCode == kExitConnected) {
    // Marked after connecting, so a refusal quotes only what the plug-in logged during the
    // capability query.
    const uint64_t mark = PluginLog().Mark();
    const std::optional<std::string> text =
        QueryCapabilityText(connection.Object()->m_pVideo, options.camera);
    if (text) {
      std::fprintf(ProbeOut(), "capability text (%u bytes with its NUL):\n%s",
                   static_cast<unsigned>(text->size() + 1), text->c_str());
    } else {
      std::fprintf(ProbeOut(), "capability text: none\n");
      std::fputs(FormatReason(ExplainRefusal("the recorder gave no stream capability text for "
                                             "camera " +
                                                 std::to_string(options.camera),
                                             PluginLog().LinesSince(mark)))
                     .c_str(),
                 ProbeOut());
      exitCode = kExitRefused;
    }
  }
  std::fflush(ProbeOut());
  connection.Close();
  simulator.Stop();
  return exitCode;
}
