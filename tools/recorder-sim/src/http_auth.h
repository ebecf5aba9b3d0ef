#pragma once

// HTTP authentication of the login: a Basic or Digest (RFC 2617, MD5, qop "auth" or none)
// challenge and the check of the client's answer against the recorder's account.

#include <deque>
#include <mutex>
#include <random>
#include <string>

#include "recorder_sim/recorder_sim.h"

namespace sim {

std::string Md5Hex(const std::string& text);
bool Base64Decode(const std::string& text, std::string& out);

class HttpAuthenticator {
 public:
  enum class Result { kMissing, kWrong, kGranted };

  HttpAuthenticator(AuthScheme scheme, std::string user, std::string password,
                    std::string realm = "Recorder");

  // method and uri as in the request line; authorization: the Authorization header.
  Result Check(const std::string& method, const std::string& uri, const std::string& authorization);
  std::string Challenge();  // the WWW-Authenticate value, a fresh nonce for Digest

 private:
  bool KnownNonce(const std::string& nonce);

  AuthScheme scheme_;
  std::string user_, password_, realm_;
  std::mutex mutex_;
  std::deque<std::string> nonces_;
  std::mt19937_64 random_;
};

}  // namespace sim
