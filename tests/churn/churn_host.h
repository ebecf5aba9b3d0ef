// One connect/disconnect cycle of the churn host: the host's two callback
// objects for one connection, the way the cycle ends, and the tally all
// cycles add to.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "ipcamx/callbacks.h"
#include "ipcamx/conn_info.h"
#include "plugin_loader.h"

namespace churn {

// Where a cycle's disconnect comes from.
enum class Ending {
  kAfterEvents,        // connected, status records arrived, host thread disconnects
  kDuringConnect,      // host thread disconnects while the connect sequence runs
  kInConnectCallback,  // from inside the connection callback (the plug-in's worker)
  kInStatusRecord,     // from inside a status record (event thread or forced report)
};
Ending EndingOf(uint64_t cycle);
const char* EndingName(Ending ending);
// The ending its name (as EndingName gives it, blanks as dashes) names.
std::optional<Ending> EndingNamed(const std::string& name);

// Counts over every cycle; read once all cycles have ended.
struct Tally {
  std::atomic<uint64_t> cycles{0};
  std::atomic<uint64_t> connected{0};       // outcome 0
  std::atomic<uint64_t> failedOutcome{0};   // outcome other than 0
  std::atomic<uint64_t> early{0};           // disconnected during the connect
  std::atomic<uint64_t> silentEarly{0};     // disconnected during connect before any outcome
  std::atomic<uint64_t> refused{0};         // IPCamXConnect gave no index
  std::atomic<uint64_t> noOutcome{0};       // no outcome within the bound where one was due
  std::atomic<uint64_t> unexpectedFail{0};  // a failed outcome of an undisturbed connect
  std::atomic<uint64_t> handedOver{0};      // callback-control objects given
  std::atomic<uint64_t> withStatus{0};      // cycles that saw a status record
  std::atomic<uint64_t> noStatus{0};        // in-record cycles whose record never came
  std::atomic<uint64_t> statusRecords{0};
  std::atomic<uint64_t> callbackDisconnects{0};
  std::atomic<uint64_t> lateCalls{0};  // calls after the disconnect had returned
  std::atomic<uint64_t> repeatedOutcomes{0};
  std::atomic<int64_t> slowestDisconnectUs{0};
};

struct Target {
  uint16_t port = 0;
  std::string token;
  std::string user;
  std::string password;
};

// Lives from the connect until well after the disconnect has returned, so a
// late call from the plug-in is counted instead of landing in freed memory.
class HostConnection final : public IIPCamXConnCallback, public IIPCamXCallbackCtrl {
 public:
  HostConnection(PluginLoader& plugin, Tally& tally, Target target, Ending ending,
                 uint32_t jitterUs);
  HostConnection(const HostConnection&) = delete;
  HostConnection& operator=(const HostConnection&) = delete;
  ~HostConnection() = default;

  // The whole cycle, on the calling host thread; every wait is bounded.
  void Run();

  int32_t IPCAMX_THISCALL OnConnectResult(int32_t result, int32_t reserved, IIPCamXObject* object,
                                          DeviceCapability* capability) override;
  int32_t IPCAMX_THISCALL Reserved0(void*, intptr_t) override { return Other(); }
  int32_t IPCAMX_THISCALL Reserved1(void*, intptr_t) override { return Other(); }
  int32_t IPCAMX_THISCALL OnVideoFrame(void*, intptr_t) override { return Other(); }
  int32_t IPCAMX_THISCALL OnPicture(void*, intptr_t) override { return Other(); }
  int32_t IPCAMX_THISCALL Reserved4(void*, intptr_t) override { return Other(); }
  int32_t IPCAMX_THISCALL OnAudio(void*, intptr_t) override { return Other(); }
  int32_t IPCAMX_THISCALL Reserved6(void*, intptr_t) override { return Other(); }
  int32_t IPCAMX_THISCALL Reserved7(void*, intptr_t) override { return Other(); }
  int32_t IPCAMX_THISCALL OnStatus(cbInfo* status, intptr_t context) override;
  int32_t IPCAMX_THISCALL OnExtendData(int32_t, void*, intptr_t) override { return Other(); }

 private:
  int32_t Other();
  // The disconnect is made once, by whichever side claims it first.
  bool Claim() { return !claimed_.exchange(true); }
  void Disconnect();
  void DisconnectFromCallback();
  template <typename Predicate>
  bool WaitFor(uint32_t ms, Predicate done);

  PluginLoader& plugin_;
  Tally& tally_;
  const Target target_;
  const Ending ending_;
  const uint32_t jitterUs_;
  IPCamXConnInfo info_{};

  std::mutex lock_;
  std::condition_variable changed_;
  bool indexKnown_ = false;
  int32_t index_ = -1;
  std::optional<int32_t> outcome_;
  uint64_t statuses_ = 0;
  bool callbackDisconnected_ = false;

  std::atomic<bool> claimed_{false};
  std::atomic<bool> closed_{false};  // the disconnect has returned
};

}  // namespace churn
