// Login behind HTTP authentication, and the session rules every other path enforces.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>

#include "sim_test_support.h"

namespace {

using simtest::Auth;

// The argument is taken by value, so the caller's body keeps its case. Going through unsigned char
// matters: std::tolower is undefined for a negative char, which a non-ASCII byte can be where char
// is signed.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The words the relogin looks for count only past the first character.
bool Names(const std::string& body, const std::string& word) {
  // Only the body is lowered, so the word has to be passed in lower case. In {"error":"logout"}
  // "logout" is found at 10 and counts. A body that begins with the word yields 0 and does not
  // count, even if the word comes again later, because find reports the first place alone.
  const size_t at = Lower(body).find(word);
  return at != std::string::npos && at > 0;
}

// One login attempt: scheme is what the recorder demands, client what the caller is ready to send,
// and status the final answer once any challenge has been dealt with.
struct LoginCase {
  const char* name;
  sim::AuthScheme scheme;
  Auth client;
  const char* password;
  long status;
  bool passwordError;  // the body carries "password" and "error"
};

// The table crosses the recorder's scheme with the client's, including pairs that cannot agree.
// The passwordError column separates a wrong password from a login that fails for another reason.
TEST(SimAuth, LoginAnswersOnlyAfterTheChallenge) {
  const LoginCase cases[] = {
      {"basic", sim::AuthScheme::kBasic, Auth::kBasic, simtest::kPassword, 200, false},
      {"basic, client offers both", sim::AuthScheme::kBasic, Auth::kAny, simtest::kPassword, 200,
       false},
      {"basic, wrong password", sim::AuthScheme::kBasic, Auth::kBasic, "wrong", 401, true},
      {"digest", sim::AuthScheme::kDigest, Auth::kDigest, simtest::kPassword, 200, false},
      {"digest, client offers both", sim::AuthScheme::kDigest, Auth::kAny, simtest::kPassword, 200,
       false},
      {"digest, wrong password", sim::AuthScheme::kDigest, Auth::kDigest, "wrong", 401, true},
      {"digest recorder, basic client", sim::AuthScheme::kDigest, Auth::kBasic, simtest::kPassword,
       401, false},
      {"no credentials", sim::AuthScheme::kDigest, Auth::kNone, "", 401, false},
  };
  for (const LoginCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new recorder for each case keeps the request log to this one login, which is what lets
    // front() and back() below stand for its first and last request.
    sim::Recorder r(simtest::Options("nvr8-dual", c.scheme));
    r.Start();
    const simtest::Session s = simtest::Login(r.httpPort(), c.client, c.password);
    EXPECT_EQ(s.status, c.status);
    // Token and cookie are handed out together and only with a 200; a refused login must leave
    // both empty.
    EXPECT_EQ(!s.token.empty(), c.status == 200);
    EXPECT_EQ(!s.cookie.empty(), c.status == 200);
    // The body must blame the password exactly when it was wrong. A Basic client at a Digest
    // recorder also ends with 401, but its password is right, so the two words must not both
    // appear.
    EXPECT_EQ(Names(s.body, "password") && Names(s.body, "error"), c.passwordError) << s.body;

    // A client that waits for the challenge gets one first; Basic may be sent unasked.
    const std::vector<sim::LoggedRequest> log = r.requestLog();
    // Fatal on purpose: front() and back() on an empty vector are undefined.
    ASSERT_FALSE(log.empty());
    if (c.client != Auth::kBasic) {
      EXPECT_EQ(log.front().status, 401);
    }
    EXPECT_EQ(log.front().requestLine, "POST /API/Web/Login HTTP/1.0");
    if (c.status == 200) {
      // After a challenge the log holds the refused request first and the accepted one last, so
      // the credentials have to be looked for in the last entry.
      EXPECT_EQ(log.back().status, 200);
      const auto& headers = log.back().headers;
      const auto auth = std::find_if(headers.begin(), headers.end(),
                                     [](const auto& h) { return h.first == "Authorization"; });
      // Checked before the iterator is dereferenced. The header has to be present with its value
      // masked; dropping it from the log would fail here.
      ASSERT_NE(auth, headers.end());
      EXPECT_NE(auth->second.find("[redacted]"), std::string::npos) << "no credentials in the log";
    }
  }
}

// The call carries no credentials, so the recorder has to answer with its challenge. The expected
// text stops at "realm=", which leaves the realm's value open while pinning the scheme.
TEST(SimAuth, ChallengeNamesTheScheme) {
  for (sim::AuthScheme scheme : {sim::AuthScheme::kBasic, sim::AuthScheme::kDigest}) {
    sim::Recorder r(simtest::Options("dvr4-single", scheme));
    r.Start();
    simtest::HttpCall call;
    call.path = "/API/Web/Login";
    const simtest::HttpReply reply = simtest::Send(r.httpPort(), call);
    EXPECT_EQ(reply.status, 401);
    const std::string expected = scheme == sim::AuthScheme::kBasic
                                     ? "WWW-Authenticate: Basic realm="
                                     : "WWW-Authenticate: Digest realm=";
    EXPECT_NE(reply.headers.find(expected), std::string::npos) << reply.headers;
  }
}

// Runs the recorder on a clock that moves only through Advance, so a session time-out of 1000 ms
// is tested without sleeping and does not depend on how fast the machine is.
class SimSession : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::RecorderOptions o = simtest::Options();
    o.sessionTimeout = std::chrono::milliseconds(1000);
    // The recorder keeps this function and calls it whenever it needs the time. The offset is
    // atomic so that a call from another thread than the test's is no data race with Advance.
    o.clock = [this] { return start_ + std::chrono::milliseconds(offsetMs_.load()); };
    recorder_ = std::make_unique<sim::Recorder>(o);
    recorder_->Start();
  }
  void Advance(int ms) { offsetMs_ += ms; }
  uint16_t port() const { return recorder_->httpPort(); }

  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::atomic<int64_t> offsetMs_{0};
  // Declared after start_ and offsetMs_ and therefore destroyed before them: the recorder's clock
  // reads both through the captured this.
  std::unique_ptr<sim::Recorder> recorder_;
};

TEST_F(SimSession, EveryPathNeedsTokenAndCookie) {
  const simtest::Session s = simtest::Login(port());
  ASSERT_EQ(s.status, 200);
  struct Case {
    const char* name;
    std::string token, cookie;
    long status;
  };
  const Case cases[] = {
      {"both", s.token, s.cookie, 200},       {"neither", "", "", 401},
      {"token only", s.token, "", 401},       {"cookie only", "", s.cookie, 401},
      {"wrong token", "0123", s.cookie, 401}, {"wrong cookie", s.token, "session=0123", 401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Start from the good session and replace just the two credentials, so nothing else can
    // explain a different status.
    simtest::Session asked = s;
    asked.token = c.token;
    asked.cookie = c.cookie;
    const simtest::HttpReply r = simtest::Api(port(), asked, "/API/Login/DeviceInfo/Get");
    EXPECT_EQ(r.status, c.status);
    if (c.status == 401) {
      EXPECT_TRUE(Names(r.body, "logout")) << r.body;  // a login follows
      // A request that never had a valid session must not be told that one ran out; those words
      // are kept for sessions that really lapsed or expired.
      EXPECT_FALSE(Names(r.body, "expired") || Names(r.body, "no_heartbeat")) << r.body;
    }
  }
}

TEST_F(SimSession, LapsesWithoutHeartbeat) {
  const simtest::Session s = simtest::Login(port());
  ASSERT_EQ(s.status, 200);
  Advance(900);
  EXPECT_EQ(simtest::Api(port(), s, "/API/Login/Heartbeat",
                         R"({"version":"1.0","data":{"keep_alive":true}})")
                .status,
            200);
  Advance(900);  // 1800 ms after the login, 900 after the heartbeat
  EXPECT_EQ(simtest::Api(port(), s, "/API/Login/DeviceInfo/Get").status, 200);
  // Now 2000 ms after the login and 1100 after the heartbeat, which is past the 1000 ms limit. The
  // DeviceInfo request was only 200 ms ago, so this also shows that an ordinary request does not
  // prolong a session.
  Advance(200);
  const simtest::HttpReply lapsed = simtest::Api(port(), s, "/API/Login/DeviceInfo/Get");
  EXPECT_EQ(lapsed.status, 401);
  EXPECT_TRUE(Names(lapsed.body, "no_heartbeat")) << lapsed.body;
  // The lapsed session must also leave the live count, not merely be refused.
  EXPECT_EQ(recorder_->liveSessions(), 0);

  const simtest::Session again = simtest::Login(port());
  ASSERT_EQ(again.status, 200);
  EXPECT_EQ(simtest::Api(port(), again, "/API/Login/DeviceInfo/Get").status, 200);
}

TEST_F(SimSession, EndedSessionsNameWhyTheyEnded) {
  struct Case {
    const char* name;
    // Ends the session either over HTTP, as a client would, or directly on the recorder; the
    // checks after it are the same for both ways.
    std::function<void(sim::Recorder&, const simtest::Session&)> end;
    const char* word;  // what the relogin finds
  };
  const Case cases[] = {
      {"logged out",
       [this](sim::Recorder&, const simtest::Session& s) {
         EXPECT_EQ(simtest::Api(port(), s, "/API/Web/Logout").status, 200);
       },
       "logout"},
      {"expired", [](sim::Recorder& r, const simtest::Session& s) { r.ExpireSessions(s.token); },
       "expired"},
      {"dropped", [](sim::Recorder& r, const simtest::Session&) { r.DropSessions(); }, "logout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const simtest::Session s = simtest::Login(port());
    ASSERT_EQ(s.status, 200);
    // A second login that should outlive the first one's end. It shows that logout and expiry hit
    // one token and not every session.
    const simtest::Session other = simtest::Login(port());
    c.end(*recorder_, s);
    const simtest::HttpReply r = simtest::Api(port(), s, "/API/RecordConfig/Get");
    EXPECT_EQ(r.status, 401);
    EXPECT_TRUE(Names(r.body, c.word)) << r.body;
    // The relogin tells the causes apart by word, so a body with both "logout" and "expired" would
    // be ambiguous.
    if (std::string(c.word) == "logout") {
      EXPECT_FALSE(Names(r.body, "expired")) << r.body;
    }
    // DropSessions ends all sessions, the second login's too, so that case is left out here.
    if (std::string(c.name) != "dropped") {
      EXPECT_EQ(simtest::Api(port(), other, "/API/RecordConfig/Get").status, 200);
    }
    // Clears the second login, so the next case starts with no live session.
    recorder_->DropSessions();
  }
}

// With a limit of 2 the third login gets 503, not 401: the credentials are right but there is no
// room. Logging one session out frees its place, and the next login succeeds.
TEST_F(SimSession, LimitsLiveSessions) {
  recorder_->SetSessionLimit(2);
  const simtest::Session a = simtest::Login(port());
  const simtest::Session b = simtest::Login(port());
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(b.status, 200);
  EXPECT_EQ(simtest::Login(port()).status, 503);
  EXPECT_EQ(simtest::Api(port(), a, "/API/Web/Logout").status, 200);
  EXPECT_EQ(simtest::Login(port()).status, 200);
}

TEST_F(SimSession, ReportsTheFirstLoginFlag) {
  const simtest::Session s = simtest::Login(port());
  // Both values are read through the same session, so the flag has to take effect at once and not
  // just at the next login.
  for (bool first : {false, true}) {
    recorder_->SetFirstLogin(first);
    const simtest::HttpReply r = simtest::Api(port(), s, "/API/Login/Range");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.json["result"].asString(), "success");
    // The type is checked first because asBool would also convert a number such as 1.
    ASSERT_TRUE(r.json["data"]["first_login_flag"].isBool());
    EXPECT_EQ(r.json["data"]["first_login_flag"].asBool(), first);
  }
}

}  // namespace
