// Answers to an HTTP authentication challenge (Basic, and Digest with MD5,
// qop "auth" or none), for an HTTP layer that does not answer by itself.
#pragma once

#include <string>
#include <vector>

namespace platform::detail {

struct AuthChallenge {
  enum class Scheme { kBasic, kDigest };
  Scheme scheme = Scheme::kBasic;
  std::string realm;
  std::string nonce;
  std::string opaque;
  bool qopAuth = false;  // the server offers qop "auth"
};

// Reads one WWW-Authenticate value. False for a scheme or a Digest variant
// that cannot be answered (another algorithm, only qop "auth-int", no nonce).
bool ParseChallenge(const std::string& value, AuthChallenge& out);

// The challenge to answer out of all a response offers: Digest before Basic.
bool ChooseChallenge(const std::vector<std::string>& values, AuthChallenge& out);

// The Authorization value for method and uri. cnonce is only used by a
// Digest answer with qop, as the first (nc 00000001) of its nonce.
std::string AuthorizationValue(const AuthChallenge& challenge, const std::string& method,
                               const std::string& uri, const std::string& user,
                               const std::string& password, const std::string& cnonce);

std::string Base64(const std::string& data);

}  // namespace platform::detail
