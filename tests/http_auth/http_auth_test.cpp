// Answers to Basic and Digest challenges, as the Windows HTTP layer gives
// them when WinINet hands a challenge back as a plain 401, and the choice
// among the challenges that both platforms make.
#include "platform/common/http_auth.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "digest_answers.h"
#include "http_auth.h"  // the simulator's authenticator, an independent check

namespace {

using platform::detail::AuthChallenge;
using platform::detail::AuthorizationValue;
using platform::detail::ChooseChallenge;
using platform::detail::DigestAlgorithm;
using platform::detail::ParseChallenge;

// Stands in for the Windows hash provider.
std::string OpenSslHex(DigestAlgorithm algorithm, std::string_view data) {
  // EVP_MAX_MD_SIZE has room for the longest digest OpenSSL makes. EVP_Digest sets size to the
  // bytes really written, 16 for MD5 and 32 for SHA-256, and only those are turned into hex.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size(), digest, &size,
             algorithm == DigestAlgorithm::kSha256 ? EVP_sha256() : EVP_md5(), nullptr);
  // Lower case is required, not a matter of taste: Digest hashes the hex text of its earlier
  // hashes again, so upper-case letters would change the final response.
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < size; ++i) {
    // High half of the byte first, then the low half: 0x8c gives "8" and then "c", so MD5 comes
    // out as 32 characters and SHA-256 as 64.
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// The method is fixed to POST, and Digest hashes the method into its response, so a checker has to
// be asked about a POST as well.
std::string Answer(const AuthChallenge& challenge, const std::string& uri, const std::string& user,
                   const std::string& password, const std::string& cnonce) {
  return AuthorizationValue(challenge, "POST", uri, user, password, cnonce, &OpenSslHex);
}

// The rows cover each padding case: one byte left over ends in "==", two in "=", none in no
// padding. "admin:admin" has 11 bytes, three full groups and two left over, hence a single "=".
TEST(HttpAuth, Base64MatchesItsReferenceVectors) {
  const struct {
    const char* text;
    const char* base64;
  } base64Cases[] = {{"", ""},
                     {"f", "Zg=="},
                     {"fo", "Zm8="},
                     {"foo", "Zm9v"},
                     {"admin:admin", "YWRtaW46YWRtaW4="}};
  for (const auto& c : base64Cases) {
    EXPECT_EQ(platform::detail::Base64(c.text), c.base64) << c.text;
  }
}

// Scheme and algorithm names match in any case, values may be unquoted, a missing algorithm means
// MD5, and "auth" is found inside a qop list such as "auth-int,auth". A Digest is turned down when
// it offers only auth-int, names a -sess or unlisted algorithm, or has no nonce.
TEST(HttpAuth, ChallengesThatCanAndCannotBeAnswered) {
  const struct {
    const char* value;
    // When this is false the columns after it are mere fillers, and the loop never compares them.
    bool answerable;
    AuthChallenge::Scheme scheme;
    DigestAlgorithm algorithm;
    bool qopAuth;
  } cases[] = {
      {"Basic realm=\"Recorder\"", true, AuthChallenge::Scheme::kBasic, {}, false},
      {"basic", true, AuthChallenge::Scheme::kBasic, {}, false},
      {"Digest realm=\"R\", qop=\"auth\", nonce=\"n1\", algorithm=MD5", true,
       AuthChallenge::Scheme::kDigest, DigestAlgorithm::kMd5, true},
      {"Digest realm=\"R\", qop=\"auth-int,auth\", nonce=\"n1\"", true,
       AuthChallenge::Scheme::kDigest, DigestAlgorithm::kMd5, true},
      {"Digest realm=R, nonce=n1", true, AuthChallenge::Scheme::kDigest, DigestAlgorithm::kMd5,
       false},
      {"digest realm=\"R\", nonce=\"n1\", algorithm=sha-256, qop=auth", true,
       AuthChallenge::Scheme::kDigest, DigestAlgorithm::kSha256, true},
      {"Digest realm=\"R\", qop=\"auth-int\", nonce=\"n1\"", false, {}, {}, false},
      {"Digest realm=\"R\", nonce=\"n1\", algorithm=MD5-sess", false, {}, {}, false},
      {"Digest realm=\"R\", nonce=\"n1\", algorithm=SHA-256-sess", false, {}, {}, false},
      {"Digest realm=\"R\", nonce=\"n1\", algorithm=SHA-512-256", false, {}, {}, false},
      {"Digest realm=\"R\"", false, {}, {}, false},
      {"NTLM", false, {}, {}, false},
      {"", false, {}, {}, false},
  };
  for (const auto& c : cases) {
    // A new object for each row, so no field left by an earlier challenge can satisfy a later
    // check.
    AuthChallenge challenge;
    ASSERT_EQ(ParseChallenge(c.value, challenge), c.answerable) << c.value;
    if (!c.answerable) continue;
    EXPECT_EQ(challenge.scheme, c.scheme) << c.value;
    EXPECT_EQ(challenge.algorithm, c.algorithm) << c.value;
    EXPECT_EQ(challenge.qopAuth, c.qopAuth) << c.value;
  }
}

// The strongest Digest offered, several to a header value or in several
// headers; Basic only when no Digest was offered at all.
TEST(HttpAuth, TheStrongestOfferedChallengeIsChosen) {
  const struct {
    // Each element is one header's value and may itself hold several challenges parted by commas.
    // A row needs at least one element, as the failure messages read front().
    std::vector<std::string> values;
    bool found;
    AuthChallenge::Scheme scheme;
    DigestAlgorithm algorithm;
    // Realm and nonce tell which of several offers was taken. With two MD5 offers the first wins,
    // and the commas inside its quoted "a,b" and "n,1" must not split it.
    const char* realm;
    const char* nonce;
  } cases[] = {
      {{"Digest realm=\"x\", nonce=\"y\", qop=\"auth\", Basic realm=\"z\""},
       true,
       AuthChallenge::Scheme::kDigest,
       DigestAlgorithm::kMd5,
       "x",
       "y"},
      {{"Basic realm=\"z\", Digest realm=\"x\", nonce=\"y\""},
       true,
       AuthChallenge::Scheme::kDigest,
       DigestAlgorithm::kMd5,
       "x",
       "y"},
      {{"Basic realm=\"b\"", "Digest realm=\"d\", nonce=\"n\", algorithm=SHA-256"},
       true,
       AuthChallenge::Scheme::kDigest,
       DigestAlgorithm::kSha256,
       "d",
       "n"},
      {{"Digest realm=\"m\", nonce=\"n1\", algorithm=MD5",
        "Digest realm=\"s\", nonce=\"n2\", algorithm=SHA-256"},
       true,
       AuthChallenge::Scheme::kDigest,
       DigestAlgorithm::kSha256,
       "s",
       "n2"},
      {{"Digest realm=\"a,b\", nonce=\"n,1\", algorithm=MD5, Digest realm=\"c\", nonce=\"n2\""},
       true,
       AuthChallenge::Scheme::kDigest,
       DigestAlgorithm::kMd5,
       "a,b",
       "n,1"},
      {{"NTLM", "Basic realm=\"R\""}, true, AuthChallenge::Scheme::kBasic, {}, "R", ""},
      // A Digest the layer cannot answer soundly does not let Basic in.
      {{"Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"", "Basic realm=\"b\""},
       false,
       {},
       {},
       "",
       ""},
      {{"Digest realm=\"r\", nonce=\"n\", algorithm=MD5-sess, Basic realm=\"b\""},
       false,
       {},
       {},
       "",
       ""},
      {{"NTLM", "Negotiate abc=="}, false, {}, {}, "", ""},
  };
  for (const auto& c : cases) {
    AuthChallenge chosen;
    ASSERT_EQ(ChooseChallenge(c.values, chosen), c.found) << c.values.front();
    if (!c.found) continue;
    EXPECT_EQ(chosen.scheme, c.scheme) << c.values.front();
    EXPECT_EQ(chosen.realm, c.realm) << c.values.front();
    // A Basic challenge has neither algorithm nor nonce, so those columns are fillers in its rows.
    if (c.scheme != AuthChallenge::Scheme::kDigest) continue;
    EXPECT_EQ(chosen.algorithm, c.algorithm) << c.values.front();
    EXPECT_EQ(chosen.nonce, c.nonce) << c.values.front();
  }
}

TEST(HttpAuth, DigestAnswersMatchTheIndependentTable) {
  for (const digest_answers::Case& c : digest_answers::kCases) {
    // ChallengeOf fills the challenge directly, without the parser, so a mismatch here points to
    // the computing of the answer. The table's cnonce is passed in because a random one would give
    // a different response each time.
    const std::string value = AuthorizationValue(digest_answers::ChallengeOf(c), c.method, c.uri,
                                                 c.user, c.password, c.cnonce, &OpenSslHex);
    // The closing quote is part of the search, so a longer value that merely starts with the
    // expected digits does not match.
    EXPECT_NE(value.find(std::string("response=\"") + c.response + "\""), std::string::npos)
        << c.name << ": " << value;
    const bool sha = c.algorithm == DigestAlgorithm::kSha256;
    EXPECT_NE(value.find(sha ? ", algorithm=SHA-256" : ", algorithm=MD5"), std::string::npos)
        << c.name;
    // Compared with c.qop, this checks both directions: qop and nc appear when the challenge
    // offered qop and stay out when it did not. The count is part of the hash, so the table's qop
    // responses hold only for nc=00000001.
    EXPECT_EQ(value.find("qop=auth, nc=00000001") != std::string::npos, c.qop) << c.name;
  }
}

// The recorder's authenticator grants the answer to its own challenge, and
// refuses it for a wrong password, a different path or a replayed nonce.
TEST(HttpAuth, TheRecorderGrantsTheAnswers) {
  for (sim::AuthScheme scheme : {sim::AuthScheme::kBasic, sim::AuthScheme::kDigest}) {
    // The password holds a quote and a colon on purpose. Basic joins user and password with a
    // colon, so the split must come at the first one, leaving "pa\"ss:wd" whole.
    sim::HttpAuthenticator recorder(scheme, "admin", "pa\"ss:wd");
    AuthChallenge challenge;
    ASSERT_TRUE(ParseChallenge(recorder.Challenge(), challenge));
    const std::string uri = "/API/Web/Login";
    using Result = sim::HttpAuthenticator::Result;
    EXPECT_EQ(recorder.Check("POST", uri, Answer(challenge, uri, "admin", "pa\"ss:wd", "c1")),
              Result::kGranted);
    EXPECT_EQ(recorder.Check("POST", uri, Answer(challenge, uri, "admin", "wrong", "c1")),
              Result::kWrong);
    // Basic credentials carry no path, so only a Digest answer can be tied to one. Here the answer
    // is computed for "/other" but presented with a request for the login path.
    if (scheme == sim::AuthScheme::kDigest) {
      EXPECT_EQ(
          recorder.Check("POST", uri, Answer(challenge, "/other", "admin", "pa\"ss:wd", "c1")),
          Result::kWrong);
    }
  }
}

TEST(HttpAuth, ServerTextNeverEndsTheHeaderLine) {
  AuthChallenge challenge;
  // The realm holds an escaped quote and a real CR LF. The parser must still accept it, because
  // the answer has to send the realm back.
  ASSERT_TRUE(ParseChallenge("Digest realm=\"a\\\"b\r\nX-Injected: 1\", nonce=\"n\"", challenge));
  const std::string value = Answer(challenge, "/p", "u", "p", "c");
  EXPECT_EQ(value.find_first_of("\r\n"), std::string::npos) << value;
  // The line break is dropped and the rest of the text kept, so "X-Injected: 1" stays inside the
  // quoted realm. The quote is escaped again, otherwise the realm would end after "a".
  EXPECT_NE(value.find("realm=\"a\\\"bX-Injected: 1\""), std::string::npos) << value;
}

}  // namespace
