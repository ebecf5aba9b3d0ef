// The capture file: the relay's exchanges with every credential, token,
// cookie and session id taken out, and with --anonymize the recorder's
// MAC addresses, serial numbers, addresses and device and channel names
// replaced by stable stand-ins.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture_exchange.h"

inline constexpr int kCaptureFormatVersion = 1;

struct CaptureFacts {
  std::string probeVersion, pluginVersion, capturedAt;
  std::string host;  // the recorder as the user named it
  uint16_t httpPort = 0;
  std::string password;  // swept out of every text
  bool anonymize = false;
};

// The exchanges with secrets (and with anonymize, identities) replaced, as
// they are written.
std::vector<CapturedExchange> Sanitized(std::vector<CapturedExchange> exchanges,
                                        const CaptureFacts& facts);

// The file's text; complete is false when an exchange failed or no login
// was accepted.
std::string CaptureJson(const std::vector<CapturedExchange>& exchanges, const CaptureFacts& facts,
                        bool& complete);
