/*
 * Drives single connections through a loaded plug-in, ends each at a chosen moment and adds what
 * happened to a shared Tally. Run connects, waits as the chosen Ending asks and disconnects,
 * unless a callback is to do that. The callbacks record outcomes and status records under lock_
 * and wake Run through changed_. Host and callbacks can both want to disconnect, so each calls
 * Claim first and goes on only if it returns true. Once closed_ is set, any further callback
 * counts as late.
 */
#include "churn_host.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "bench_support.h"
#include "ipcamx/interfaces.h"

namespace churn {
namespace {

using Clock = std::chrono::steady_clock;

// Far above a loopback connect even under a sanitizer; a missing outcome is
// a fault, not a slow machine.
constexpr uint32_t kOutcomeMs = 30000;
// Status records come with the hand-over (forced reports) and with every
// change the event maker makes; two of them are "some events".
constexpr uint64_t kWantedStatuses = 2;
constexpr uint32_t kStatusMs = 5000;
constexpr uint64_t kShownFailures = 10;

// Raises the maximum without a lock. A failed exchange loads the current value into seen: with 700
// to store and 900 just written by another thread, the loop ends and 900 stays.
void NoteSlowest(std::atomic<int64_t>& slowest, int64_t us) {
  int64_t seen = slowest.load();
  while (us > seen && !slowest.compare_exchange_weak(seen, us)) {
  }
}

}  // namespace

// Of eight cycles in a row, four end after events, two during the connect and one in each
// callback. Cycle 13 leaves 5 and so ends during the connect.
Ending EndingOf(uint64_t cycle) {
  switch (cycle % 8) {
    case 1:
    case 5:
      return Ending::kDuringConnect;
    case 3:
      return Ending::kInConnectCallback;
    case 6:
      return Ending::kInStatusRecord;
    default:
      return Ending::kAfterEvents;
  }
}

const char* EndingName(Ending ending) {
  switch (ending) {
    case Ending::kAfterEvents:
      return "after-events";
    case Ending::kDuringConnect:
      return "during-connect";
    case Ending::kInConnectCallback:
      return "in-connection-callback";
    case Ending::kInStatusRecord:
      return "in-status-record";
  }
  return "?";
}

// Compares with EndingName, so both directions share one set of names. A new Ending must also be
// added to this list to be found.
std::optional<Ending> EndingNamed(const std::string& name) {
  for (const Ending e : {Ending::kAfterEvents, Ending::kDuringConnect, Ending::kInConnectCallback,
                         Ending::kInStatusRecord}) {
    if (name == EndingName(e)) return e;
  }
  return std::nullopt;
}

HostConnection::HostConnection(PluginLoader& plugin, Tally& tally, Target target, Ending ending,
                               uint32_t jitterUs)
    : plugin_(plugin),
      tally_(tally),
      target_(std::move(target)),
      ending_(ending),
      jitterUs_(jitterUs),
      info_(bench::MakeConnInfo(target_.port, target_.token, target_.user, target_.password)) {}

// The predicate runs with lock_ held and its last value is returned, also after a timeout. With 0
// ms this is just a locked look at the state.
template <typename Predicate>
bool HostConnection::WaitFor(uint32_t ms, Predicate done) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(ms), done);
}

void HostConnection::Run() {
  IIPCamXObject* root = nullptr;
  const int32_t index = plugin_.connect(&info_, this, &root);
  {
    std::lock_guard<std::mutex> guard(lock_);
    index_ = index;
    indexKnown_ = true;
    changed_.notify_all();
  }
  if (index < 0) {
    // Without a connection there is nothing to disconnect, so the object counts as closed at once.
    ++tally_.refused;
    closed_ = true;
    return;
  }

  switch (ending_) {
    case Ending::kDuringConnect:
      ++tally_.early;
      // Lands somewhere in the login or the queries behind it.
      if (jitterUs_ > 0) std::this_thread::sleep_for(std::chrono::microseconds(jitterUs_));
      if (Claim()) Disconnect();
      // Looks without waiting, since the disconnect has already returned: an outcome not here by
      // now counts as silent.
      if (!WaitFor(0, [this] { return outcome_.has_value(); })) ++tally_.silentEarly;
      break;
    case Ending::kInConnectCallback:
      // The callback disconnects; the host steps in only when it never came.
      if (!WaitFor(kOutcomeMs, [this] { return callbackDisconnected_; })) {
        ++tally_.noOutcome;
        if (Claim()) Disconnect();
      }
      break;
    case Ending::kAfterEvents:
    case Ending::kInStatusRecord: {
      if (!WaitFor(kOutcomeMs, [this] { return outcome_.has_value(); })) {
        ++tally_.noOutcome;
      } else if (WaitFor(0, [this] { return *outcome_ == 0; }) && root != nullptr) {
        ++tally_.handedOver;
        root->SetCallbackCtrl(this);
        if (ending_ == Ending::kInStatusRecord) {
          if (!WaitFor(kStatusMs, [this] { return callbackDisconnected_; })) ++tally_.noStatus;
        } else {
          WaitFor(kStatusMs, [this] { return statuses_ >= kWantedStatuses; });
        }
      }
      if (Claim()) Disconnect();
      break;
    }
  }
  // A disconnect made from a callback has returned once the flag is set.
  if (claimed_ && !closed_) {
    // Covers a callback that has claimed the disconnect but is not through with it. Returning
    // earlier would let the caller destroy this object while the callback still uses it.
    WaitFor(kOutcomeMs, [this] { return callbackDisconnected_; });
  }
  std::lock_guard<std::mutex> guard(lock_);
  if (statuses_ > 0) ++tally_.withStatus;
}

void HostConnection::Disconnect() {
  const auto started = Clock::now();
  plugin_.disconnect(index_);
  // Set only after the plug-in's disconnect has returned, so callbacks that arrive during it are
  // not counted as late.
  closed_ = true;
  NoteSlowest(
      tally_.slowestDisconnectUs,
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count());
}

void HostConnection::DisconnectFromCallback() {
  {
    // The outcome may come before IPCamXConnect has returned the index.
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait_for(guard, std::chrono::milliseconds(kOutcomeMs), [this] { return indexKnown_; });
  }
  Disconnect();
  ++tally_.callbackDisconnects;
  std::lock_guard<std::mutex> guard(lock_);
  // Has to come last, because Run takes this flag as the sign that the disconnect has returned.
  callbackDisconnected_ = true;
  changed_.notify_all();
}

int32_t HostConnection::OnConnectResult(int32_t result, int32_t, IIPCamXObject*,
                                        DeviceCapability*) {
  if (closed_) ++tally_.lateCalls;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (outcome_) {
      ++tally_.repeatedOutcomes;
    } else {
      ++(result == 0 ? tally_.connected : tally_.failedOutcome);
      // Only a disconnect during the connect may turn it into a failure.
      if (result != 0 && ending_ != Ending::kDuringConnect &&
          ++tally_.unexpectedFail <= kShownFailures) {
        // The condition itself raises the counter, so failures after the tenth are still counted
        // but no longer printed.
        std::fprintf(stderr, "churn: connect %s on port %u (%s) reported %d\n",
                     target_.token.c_str(), static_cast<unsigned>(target_.port),
                     EndingName(ending_), static_cast<int>(result));
      }
    }
    outcome_ = result;
    changed_.notify_all();
  }
  // Must stay outside the locked block: DisconnectFromCallback takes lock_ itself, and a
  // std::mutex cannot be locked twice by one thread.
  if (ending_ == Ending::kInConnectCallback && Claim()) DisconnectFromCallback();
  return 0;
}

int32_t HostConnection::OnStatus(cbInfo*, intptr_t) {
  if (closed_) ++tally_.lateCalls;
  ++tally_.statusRecords;
  {
    std::lock_guard<std::mutex> guard(lock_);
    ++statuses_;
    changed_.notify_all();
  }
  if (ending_ == Ending::kInStatusRecord && Claim()) DisconnectFromCallback();
  return 0;
}

int32_t HostConnection::Other() {
  if (closed_) ++tally_.lateCalls;
  return 0;
}

}  // namespace churn
