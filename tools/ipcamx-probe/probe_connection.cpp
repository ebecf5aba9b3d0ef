#include "probe_connection.h"

#include <cstdio>
#include <cstring>

#include "failure_reason.h"
#include "probe_output.h"
#include "probe_session.h"
#include "probe_setup.h"

namespace {

// How long the probe's own try of the recorder's port may take.
constexpr int kPortTryMs = 3000;

}  // namespace

bool ProbeConnection::Start(IPCamXConnInfo& info, IIPCamXCallbackCtrl* ctrl) {
  host_.assign(info.szIP, strnlen(info.szIP, sizeof(info.szIP)));
  port_ = info.wCmdPort;
  user_.assign(info.szUserName, strnlen(info.szUserName, sizeof(info.szUserName)));
  httpTimeoutMs_ = info.ulHttpTimeOut;
  logMark_ = PluginLog().Mark();
  started_ = std::chrono::steady_clock::now();
  index_ = plugin_.connect(&info, &callback_, &object_);
  if (index_ < 0) return false;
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
  if (index_ < 0) return std::nullopt;
  std::optional<ConnectOutcome> outcome = callback_.Wait(timeoutMs);
  waitedMs_ = static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - started_)
                                        .count());
  result_.reset();
  if (outcome) result_ = outcome->result;
  // The lines up to the outcome: the disconnect's come after.
  log_ = PluginLog().LinesSince(logMark_);
  return outcome;
}

std::vector<std::string> ProbeConnection::LogSinceStart() const {
  return PluginLog().LinesSince(logMark_);
}

void ProbeConnection::PrintReason() const {
  ConnectAttempt attempt;
  attempt.host = host_;
  attempt.port = port_;
  attempt.user = user_;
  attempt.result = result_;
  attempt.waitedMs = waitedMs_;
  attempt.httpTimeoutMs = httpTimeoutMs_;
  attempt.log = log_;
  FailureReason reason = ExplainConnectFailure(attempt);
  if (reason.askPort) {
    attempt.portAnswer = TryPort(host_, port_, kPortTryMs);
    reason = ExplainConnectFailure(attempt);
  }
  std::fputs(FormatReason(reason).c_str(), ProbeOut());
}

int ProbeConnection::Await(uint32_t timeoutMs, ProbeNeeds needs) {
  const std::optional<ConnectOutcome> outcome = Wait(timeoutMs);
  int exitCode = kExitConnected;
  if (!outcome) {
    std::fprintf(ProbeOut(), "outcome: no connection callback within %u ms\n",
                 static_cast<unsigned>(timeoutMs));
    exitCode = kExitTimedOut;
    PrintReason();
  } else {
    const bool usable =
        needs == ProbeNeeds::kOutcome ||
        (object_ != nullptr && (needs == ProbeNeeds::kObject || object_->m_pVideo != nullptr));
    if (outcome->result != 0 || !usable) {
      std::fprintf(ProbeOut(), "outcome: %d (not connected)\n", static_cast<int>(outcome->result));
      exitCode = kExitRefused;
      if (outcome->result != 0) {
        PrintReason();
      } else {
        std::fputs(
            "reason: the plug-in reported a connection without the interface this command "
            "needs\n",
            ProbeOut());
      }
    } else {
      std::fprintf(ProbeOut(), "outcome: connected\n");
    }
  }
  std::fflush(ProbeOut());
  return exitCode;
}

void ProbeConnection::Close() {
  if (index_ < 0) return;
  plugin_.disconnect(index_);
  // Makes a second Close, such as the destructor's, do nothing. object_ keeps its value, so
  // Started() is what tells whether the connection is open.
  index_ = -1;
}
