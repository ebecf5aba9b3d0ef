// One connection a probe command opens through the plug-in, as a host does:
// IPCamXConnect with the host's record, the callback-control object handed to
// the object it returns, the outcome awaited. Disconnects when it goes, so
// declare it after the callback objects it is given.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host_callbacks.h"
#include "ipcamx/ipcamx.h"
#include "plugin_loader.h"

// What a command needs of the connected object besides a good outcome.
enum class ProbeNeeds { kOutcome, kObject, kVideo };

class ProbeConnection {
 public:
  explicit ProbeConnection(const PluginLoader& plugin) : plugin_(plugin) {}
  ~ProbeConnection() { Close(); }
  ProbeConnection(const ProbeConnection&) = delete;
  ProbeConnection& operator=(const ProbeConnection&) = delete;

  // IPCamXConnect; ctrl (may be null) goes to the object it hands back.
  // False when the plug-in refused at once: Index() holds its answer.
  bool Start(IPCamXConnInfo& info, IIPCamXCallbackCtrl* ctrl);
  // Start, with the refusal on standard error as every command reports it.
  bool Connect(IPCamXConnInfo& info, IIPCamXCallbackCtrl* ctrl);
  // The refusal line; kExitRefused.
  int Refused() const;

  // The first outcome, or nothing when none came within timeoutMs.
  std::optional<ConnectOutcome> Wait(uint32_t timeoutMs);
  // Wait, printed as the commands print it:
  //   "outcome: no connection callback within N ms"  kExitTimedOut
  //   "outcome: R (not connected)"                   kExitRefused (also when
  //                                                  the object lacks what
  //                                                  needs asks for)
  //   "outcome: connected"                           kExitConnected
  // A failed outcome is followed by its reason (PrintReason).
  int Await(uint32_t timeoutMs, ProbeNeeds needs);

  // Why the last Wait found no usable connection: "reason: ..." and the
  // plug-in lines that show it.
  void PrintReason() const;
  // The plug-in's lines since Start.
  std::vector<std::string> LogSinceStart() const;

  // IPCamXDisconnect, once, when Start succeeded.
  void Close();

  bool Started() const { return index_ >= 0; }
  int32_t Index() const { return index_; }
  IIPCamXObject* Object() const { return object_; }
  const ProbeConnCallback& Callback() const { return callback_; }

 private:
  const PluginLoader& plugin_;
  ProbeConnCallback callback_;
  IIPCamXObject* object_ = nullptr;
  int32_t index_ = -1;
  // What a failure's reason is made of.
  std::string host_;
  uint16_t port_ = 0;
  std::string user_;
  uint32_t httpTimeoutMs_ = 0;
  std::chrono::steady_clock::time_point started_{};
  uint64_t logMark_ = 0;
  std::optional<int32_t> result_;
  uint32_t waitedMs_ = 0;
  std::vector<std::string> log_;
};
