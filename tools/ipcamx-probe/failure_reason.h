// Why a connection did not come up, in a person's words, from what the
// plug-in returned and logged and what the probe saw itself; with the few
// plug-in lines that show it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "probe_platform.h"

struct ConnectAttempt {
  std::string host;
  uint16_t port = 0;
  std::string user;
  std::optional<int32_t> result;  // the callback's; nothing when none came
  uint32_t waitedMs = 0;          // from IPCamXConnect to the outcome (or the bound)
  uint32_t httpTimeoutMs = 0;     // as the connection record gave it
  std::vector<std::string> log;   // the plug-in's lines up to the outcome
  PortAnswer portAnswer = PortAnswer::kUnknown;
};

struct FailureReason {
  std::string text;                // "no answer on 127.0.0.1:8080: ..."
  std::vector<std::string> lines;  // at most kReasonLines
  // The probe should try the port itself to tell more (a login that failed
  // without an HTTP answer).
  bool askPort = false;
};

inline constexpr size_t kReasonLines = 3;

FailureReason ExplainConnectFailure(const ConnectAttempt& attempt);

// A connected stream that delivered no frame in its seconds.
FailureReason ExplainNoFrames(const std::vector<std::string>& log, uint32_t seconds);

// A command the plug-in refused: text, and the failure lines of log (the
// plug-in's lines written while the command ran).
FailureReason ExplainRefusal(const std::string& text, const std::vector<std::string>& log);

// "reason: TEXT" and each line under it, cut to a terminal's width.
std::string FormatReason(const FailureReason& reason);

// The HTTP timeout the plug-in applies to a login (it replaces one outside
// 15-50 s by 50 s).
uint32_t EffectiveHttpTimeoutMs(uint32_t givenMs);
