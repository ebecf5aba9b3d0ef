// Digest answers computed apart from the code under test: the two qop
// "auth" rows are RFC 7616's own examples (section 3.9.1), the others were
// computed once with another hash library. Shared by the Linux test and the
// Windows check, which hashes with the system's provider.
#pragma once

#include "platform/common/http_auth.h"

namespace digest_answers {

struct Case {
  const char* name;
  platform::detail::DigestAlgorithm algorithm;
  bool qop;
  const char* method;
  const char* uri;
  const char* user;
  const char* password;
  const char* realm;
  const char* nonce;
  const char* cnonce;
  const char* response;
};

inline constexpr Case kCases[] = {
    {"rfc7616-md5", platform::detail::DigestAlgorithm::kMd5, true, "GET", "/dir/index.html",
     "Mufasa", "Circle of Life", "http-auth@example.org",
     "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ",
     "8ca523f5e9506fed4657c9700eebdbec"},
    {"rfc7616-sha256", platform::detail::DigestAlgorithm::kSha256, true, "GET", "/dir/index.html",
     "Mufasa", "Circle of Life", "http-auth@example.org",
     "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v", "f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ",
     "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1"},
    {"md5-no-qop", platform::detail::DigestAlgorithm::kMd5, false, "POST", "/API/Web/Login",
     "admin", "pa\"ss:wd", "Recorder", "abc123", "", "24c04a107585c46fe5c7e287f7850851"},
    {"sha256-no-qop", platform::detail::DigestAlgorithm::kSha256, false, "POST", "/API/Web/Login",
     "admin", "pa\"ss:wd", "Recorder", "abc123", "",
     "664a3c8a5beaf444c47ae9be8ebc409abdb0ace4cc5bfcbe3e87b55d4ab7cf0a"},
};

inline platform::detail::AuthChallenge ChallengeOf(const Case& c) {
  platform::detail::AuthChallenge challenge;
  challenge.scheme = platform::detail::AuthChallenge::Scheme::kDigest;
  challenge.algorithm = c.algorithm;
  challenge.realm = c.realm;
  challenge.nonce = c.nonce;
  challenge.qopAuth = c.qop;
  return challenge;
}

}  // namespace digest_answers
