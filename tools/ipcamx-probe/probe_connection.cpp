/*
 * Wraps one plug-in connection, with index_ as its state: negative means refused, not started or
 * closed. Start stores the index and the object, the outcome arrives later through callback_, and
 * Wait or Await blocks for it.
 */
#include "probe_connection.h"

#include <cstdio>

#include "probe_setup.h"

bool ProbeConnection::Start(IPCamXConnInfo& info, IIPCamXCallbackCtrl* ctrl) {
  index_ = plugin_.connect(&info, &callback_, &object_);
  if (index_ < 0) return false;
  // The plug-in may accept the connection without handing back an object, in which case ctrl is
  // not passed on.
  if (ctrl != nullptr && object_ != nullptr) object_->SetCallbackCtrl(ctrl);
  return true;
}

bool ProbeConnection::Connect(IPCamXConnInfo& info, IIPCamXCallbackCtrl* ctrl) {
  if (Start(info, ctrl)) return true;
  Refused();
  return false;
}

int ProbeConnection::Refused() const {
  std::fprintf(stderr, "ipcamx-probe: IPCamXConnect returned %d\n", static_cast<int>(index_));
  return kExitRefused;
}

std::optional<ConnectOutcome> ProbeConnection::Wait(uint32_t timeoutMs) {
  // No attempt is running, so waiting out the timeout would be pointless.
  if (index_ < 0) return std::nullopt;
  return callback_.Wait(timeoutMs);
}

int ProbeConnection::Await(uint32_t timeoutMs, ProbeNeeds needs) {
  const std::optional<ConnectOutcome> outcome = Wait(timeoutMs);
  int exitCode = kExitConnected;
  if (!outcome) {
    std::printf("outcome: no connection callback within %u ms\n", static_cast<unsigned>(timeoutMs));
    exitCode = kExitTimedOut;
  } else {
    // The null test guards the m_pVideo access. A good result with a missing part is still refused
    // and prints "outcome: 0 (not connected)".
    const bool usable =
        needs == ProbeNeeds::kOutcome ||
        (object_ != nullptr && (needs == ProbeNeeds::kObject || object_->m_pVideo != nullptr));
    if (outcome->result != 0 || !usable) {
      std::printf("outcome: %d (not connected)\n", static_cast<int>(outcome->result));
      exitCode = kExitRefused;
    } else {
      std::printf("outcome: connected\n");
    }
  }
  std::fflush(stdout);
  return exitCode;
}

void ProbeConnection::Close() {
  if (index_ < 0) return;
  plugin_.disconnect(index_);
  // Makes a second Close, such as the destructor's, do nothing. object_ keeps its value, so
  // Started() is what tells whether the connection is open.
  index_ = -1;
}
