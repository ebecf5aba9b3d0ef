// A recorder that answers authentication and time in bad faith: endless
// stale challenges, challenges that cannot be answered soundly, offers that
// would talk the password down to Basic, a name that would break a header
// line, and an answer that trickles in a byte at a time.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/http.h"
#include "recorder_fixture.h"

namespace {

using platform::HttpError;
using platform::HttpRequest;
using platform::HttpSession;

const std::string kPath = "/API/Web/Login";
const std::string kBody = R"({"data":{"oem_type": 313}})";

std::unique_ptr<HttpRequest> OpenRequest(std::unique_ptr<HttpSession>& session,
                                         std::unique_ptr<platform::HttpConnection>& connection,
                                         uint16_t port, const std::string& user,
                                         uint32_t timeoutMs) {
  session = HttpSession::Open(L"Aurelcast_1", platform::HttpAccess::kDirect);
  session->SetTimeouts(timeoutMs);
  std::wstring wideUser(user.begin(), user.end());
  connection = session->Connect(L"127.0.0.1", port, wideUser, L"secret");
  connection->SetTimeouts(timeoutMs);
  auto request = connection->OpenPostRequest(std::wstring(kPath.begin(), kPath.end()));
  request->SetTimeouts(timeoutMs);
  return request;
}

fixture::Answer Challenge(const std::vector<std::string>& values) {
  fixture::Answer a;
  a.status = 401;
  a.body = "refused";
  for (const std::string& value : values) a.headers.emplace_back("WWW-Authenticate", value);
  return a;
}

TEST(HostileRecorderTest, AChallengeIsAnsweredAtMostOnceAndOnlySoundly) {
  const std::string kLineBreakUser = "ad\r\nX-Evil: 1";
  const struct {
    const char* name;
    std::vector<std::string> challenges;
    bool endless;  // every request is challenged, not only the first
    std::string user;
    size_t requests;
    uint32_t status;
    std::vector<std::string> answerHas;  // in the second request's Authorization
  } cases[] = {
      {"endless stale Digest",
       {"Digest realm=\"r\", nonce=\"n1\", qop=\"auth\", stale=true"},
       true,
       "admin",
       2,
       401,
       {"Digest ", "realm=\"r\""}},
      {"endless Basic", {"Basic realm=\"b\""}, true, "admin", 2, 401, {"Basic "}},
      {"SHA-256 Digest alone",
       {"Digest realm=\"r\", nonce=\"n\", qop=\"auth\", algorithm=SHA-256"},
       false,
       "admin",
       2,
       200,
       {"Digest ", "algorithm=SHA-256"}},
      {"SHA-256 Digest and Basic",
       {"Basic realm=\"b\"", "Digest realm=\"d\", nonce=\"n\", qop=\"auth\", algorithm=SHA-256"},
       false,
       "admin",
       2,
       200,
       {"Digest ", "algorithm=SHA-256"}},
      {"two challenges in one value",
       {"Digest realm=\"x\", nonce=\"y\", qop=\"auth\", Basic realm=\"z\""},
       false,
       "admin",
       2,
       200,
       {"Digest ", "realm=\"x\""}},
      {"auth-int only",
       {"Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\""},
       false,
       "admin",
       1,
       401,
       {}},
      {"auth-int and Basic",
       {"Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"", "Basic realm=\"b\""},
       false,
       "admin",
       1,
       401,
       {}},
      {"MD5-sess",
       {"Digest realm=\"r\", nonce=\"n\", algorithm=MD5-sess"},
       false,
       "admin",
       1,
       401,
       {}},
      // curl answers the first Digest it reads: here the weaker one, so no answer.
      {"a weaker Digest first",
       {"Digest realm=\"m\", nonce=\"n1\", algorithm=MD5",
        "Digest realm=\"s\", nonce=\"n2\", algorithm=SHA-256"},
       false,
       "admin",
       1,
       401,
       {}},
      {"Basic only", {"Basic realm=\"b\""}, false, "admin", 2, 200, {"Basic "}},
      {"line break in the user name, Digest",
       {"Digest realm=\"r\", nonce=\"n\", qop=\"auth\""},
       false,
       kLineBreakUser,
       1,
       401,
       {}},
      {"line break in the user name, Basic",
       {"Basic realm=\"b\""},
       false,
       kLineBreakUser,
       2,
       200,
       {"Basic "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixture::RecorderFixture server;
    if (c.endless) {
      server.SetAnswer(kPath, Challenge(c.challenges));
    } else {
      server.QueueAnswer(kPath, Challenge(c.challenges));
      fixture::Answer in;
      in.body = "in";
      server.SetAnswer(kPath, in);
    }
    std::unique_ptr<HttpSession> session;
    std::unique_ptr<platform::HttpConnection> connection;
    auto request = OpenRequest(session, connection, server.port(), c.user, 15000);
    // The answer to an answered challenge is final: no second resend.
    try {
      ASSERT_TRUE(request->Send(kBody));
    } catch (const HttpError& e) {
      ASSERT_EQ(e.code(), platform::kHttpErrForceRetry) << "only the layer's own resend";
      ASSERT_TRUE(request->Send(kBody));
    }
    EXPECT_EQ(request->StatusCode(), c.status);
    request->Close();

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), c.requests);
    EXPECT_FALSE(requests[0].Header("Authorization").has_value()) << "nothing before a challenge";
    for (const fixture::Request& r : requests) {
      EXPECT_EQ(r.body, kBody);
      EXPECT_FALSE(r.Header("X-Evil").has_value());
      EXPECT_LE(r.HeaderCount("Authorization"), 1u);
    }
    if (requests.size() < 2) continue;
    const std::string answer = requests[1].Header("Authorization").value_or("");
    for (const std::string& part : c.answerHas) {
      EXPECT_NE(answer.find(part), std::string::npos) << part << " in " << answer;
    }
  }
}

// Every byte resets the idle time-out; the request's own deadline still ends
// it, whether derived from the time-out or set for the request.
TEST(HostileRecorderTest, ATrickledAnswerEndsAtTheRequestsDeadline) {
  const struct {
    uint32_t timeoutMs;
    uint32_t deadlineMs;  // 0: derived
    bool head;            // the headers trickle too
    uint32_t boundMs;
  } cases[] = {
      {1000, 0, false, platform::RequestDeadlineMs(1000)},
      {15000, 500, false, 500},
      {15000, 500, true, 500},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.timeoutMs) + (c.head ? " head" : " body"));
    fixture::RecorderFixture server;
    fixture::Answer trickle;
    trickle.body = std::string(100000, 'a');
    trickle.trickleMs = 100;
    trickle.trickleHead = c.head;
    // Headers that never end, so the head alone outlasts the deadline.
    if (c.head) trickle.headers.emplace_back("X-Filler", std::string(100000, 'f'));
    server.SetAnswer(kPath, trickle);
    std::unique_ptr<HttpSession> session;
    std::unique_ptr<platform::HttpConnection> connection;
    auto request = OpenRequest(session, connection, server.port(), "", c.timeoutMs);
    if (c.deadlineMs != 0) request->SetDeadline(c.deadlineMs);
    const auto start = std::chrono::steady_clock::now();
    std::optional<uint32_t> error;
    try {
      request->Send(kBody);
      std::string body(200000, '\0');
      while (request->ReadBody(body.data(), body.size()) > 0) {
      }
    } catch (const HttpError& e) {
      error = e.code();
    }
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    EXPECT_EQ(error, platform::kHttpErrTimeout);
    EXPECT_GE(took.count(), c.boundMs - 50);
    // Far below the 10,000 s the whole trickle would take.
    EXPECT_LT(took.count(), 60000);
  }
}

}  // namespace
