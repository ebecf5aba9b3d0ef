// Answers to an HTTP authentication challenge (Basic, and Digest of RFC 7616
// with SHA-256 or MD5, qop "auth" or none), for an HTTP layer that does not
// answer by itself, and the choice among the challenges an answer offers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::detail {

enum class DigestAlgorithm { kMd5, kSha256 };

// Lower-case hex digest of data; the platform's hash provider.
using DigestHexFn = std::string (*)(DigestAlgorithm algorithm, std::string_view data);

struct AuthChallenge {
  enum class Scheme { kBasic, kDigest };
  Scheme scheme = Scheme::kBasic;
  DigestAlgorithm algorithm = DigestAlgorithm::kMd5;
  std::string realm;
  std::string nonce;
  std::string opaque;
  bool qopAuth = false;  // the server offers qop "auth"
};

// One challenge as offered: its scheme (lower case) and, when it can be
// answered, the parsed challenge.
struct OfferedChallenge {
  std::string scheme;
  bool answerable = false;
  AuthChallenge challenge;
};

// Every challenge of the WWW-Authenticate values, in order; one value may
// carry several ("Digest realm=\"x\", nonce=\"y\", Basic realm=\"z\"").
// Digest variants that cannot be answered soundly (another algorithm, a
// "-sess" one, only qop "auth-int", no nonce) are offered but unanswerable.
std::vector<OfferedChallenge> ParseChallenges(const std::vector<std::string>& values);

// The first challenge of one value; false when it cannot be answered.
bool ParseChallenge(const std::string& value, AuthChallenge& out);

// The challenge to answer: the strongest answerable Digest (SHA-256 before
// MD5, the first of equals); Basic only when no Digest challenge was offered
// at all, so a recorder cannot talk the password down into clear text.
bool ChooseChallenge(const std::vector<std::string>& values, AuthChallenge& out);

// The Authorization value for method and uri. cnonce is only used by a
// Digest answer with qop, as the first (nc 00000001) of its nonce. The
// result carries the credentials: callers wipe it once sent.
std::string AuthorizationValue(const AuthChallenge& challenge, const std::string& method,
                               const std::string& uri, const std::string& user,
                               const std::string& password, const std::string& cnonce,
                               DigestHexFn hash);

std::string Base64(const std::string& data);

}  // namespace platform::detail
