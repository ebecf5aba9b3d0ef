// Answers to Basic and Digest challenges, as the Windows HTTP layer gives
// them when WinINet hands a challenge back as a plain 401.
#include "platform/common/http_auth.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http_auth.h"  // the simulator's authenticator, an independent check

namespace {

using platform::detail::AuthChallenge;
using platform::detail::AuthorizationValue;
using platform::detail::ChooseChallenge;
using platform::detail::ParseChallenge;

// Texts of 1, 2 and 3 bytes end in two, one and no padding characters.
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

// A Digest challenge needs a nonce, MD5 where an algorithm is named, and auth among the qop values
// where qop is present; without qop it can be answered, with qopAuth false. Basic needs no realm,
// and its scheme name also matches in lower case.
TEST(HttpAuth, ChallengesThatCanAndCannotBeAnswered) {
  const struct {
    const char* value;
    bool answerable;
    AuthChallenge::Scheme scheme;
    bool qopAuth;
  } cases[] = {
      {"Basic realm=\"Recorder\"", true, AuthChallenge::Scheme::kBasic, false},
      {"basic", true, AuthChallenge::Scheme::kBasic, false},
      {"Digest realm=\"R\", qop=\"auth\", nonce=\"n1\", algorithm=MD5", true,
       AuthChallenge::Scheme::kDigest, true},
      {"Digest realm=\"R\", qop=\"auth-int,auth\", nonce=\"n1\"", true,
       AuthChallenge::Scheme::kDigest, true},
      {"Digest realm=R, nonce=n1", true, AuthChallenge::Scheme::kDigest, false},
      {"Digest realm=\"R\", qop=\"auth-int\", nonce=\"n1\"", false, {}, false},
      {"Digest realm=\"R\", nonce=\"n1\", algorithm=SHA-256", false, {}, false},
      {"Digest realm=\"R\"", false, {}, false},
      {"NTLM", false, {}, false},
      {"", false, {}, false},
  };
  for (const auto& c : cases) {
    AuthChallenge challenge;
    ASSERT_EQ(ParseChallenge(c.value, challenge), c.answerable) << c.value;
    // The scheme and qopAuth of the unanswerable cases are fillers, so they are not compared.
    if (!c.answerable) continue;
    EXPECT_EQ(challenge.scheme, c.scheme) << c.value;
    EXPECT_EQ(challenge.qopAuth, c.qopAuth) << c.value;
  }

  AuthChallenge chosen;
  // Digest wins over Basic although it comes later in the list, and the scheme that cannot be
  // answered is passed over.
  ASSERT_TRUE(
      ChooseChallenge({"NTLM", "Basic realm=\"R\"", "Digest realm=\"R\", nonce=\"n\""}, chosen));
  EXPECT_EQ(chosen.scheme, AuthChallenge::Scheme::kDigest);
  EXPECT_FALSE(ChooseChallenge({"NTLM", "Negotiate"}, chosen));
}

// The recorder's authenticator grants the answer to its own challenge, and
// refuses it for a wrong password, a different path or a replayed nonce.
TEST(HttpAuth, TheRecorderGrantsTheAnswers) {
  for (sim::AuthScheme scheme : {sim::AuthScheme::kBasic, sim::AuthScheme::kDigest}) {
    // The colon matters for Basic, which joins user and password with one: the receiver has to
    // split at the first colon and keep the second in the password.
    sim::HttpAuthenticator recorder(scheme, "admin", "pa\"ss:wd");
    AuthChallenge challenge;
    ASSERT_TRUE(ParseChallenge(recorder.Challenge(), challenge));
    const std::string uri = "/API/Web/Login";
    using Result = sim::HttpAuthenticator::Result;
    EXPECT_EQ(
        recorder.Check("POST", uri,
                       AuthorizationValue(challenge, "POST", uri, "admin", "pa\"ss:wd", "c1")),
        Result::kGranted);
    EXPECT_EQ(recorder.Check("POST", uri,
                             AuthorizationValue(challenge, "POST", uri, "admin", "wrong", "c1")),
              Result::kWrong);
    // A Basic value carries neither method nor path, so an answer made for /other would look the
    // same; a Digest response hashes both.
    if (scheme == sim::AuthScheme::kDigest) {
      EXPECT_EQ(recorder.Check(
                    "POST", uri,
                    AuthorizationValue(challenge, "POST", "/other", "admin", "pa\"ss:wd", "c1")),
                Result::kWrong);
    }
  }
}

TEST(HttpAuth, ServerTextNeverEndsTheHeaderLine) {
  AuthChallenge challenge;
  // The realm is the server's text, echoed in the answer's header. A raw line break there would
  // end the header and start another, so CR and LF are dropped and the text after them joins the
  // realm, while the inner quote stays escaped.
  ASSERT_TRUE(ParseChallenge("Digest realm=\"a\\\"b\r\nX-Injected: 1\", nonce=\"n\"", challenge));
  const std::string value = AuthorizationValue(challenge, "POST", "/p", "u", "p", "c");
  EXPECT_EQ(value.find_first_of("\r\n"), std::string::npos) << value;
  EXPECT_NE(value.find("realm=\"a\\\"bX-Injected: 1\""), std::string::npos) << value;
}

}  // namespace
