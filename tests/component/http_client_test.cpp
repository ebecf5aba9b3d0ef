/*
 * Drives CKSHttpClient against a local recorder fixture and checks both ends: the requests that
 * arrived, and the status, body and log lines left on the client's side. SetUp points the client
 * at the fixture's port; tests then register an answer for a path, post to it and inspect the
 * outcome. Several tests reuse one client for more than one request, so they also cover what an
 * earlier request leaves behind.
 */
#include "api/ks_http_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "answers.h"
#include "debug_log_capture.h"
#include "recorder_fixture.h"

namespace {

using fixture::Answer;

class HttpClientTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(client_.Init(L"127.0.0.1", server_.port(), L"admin", L"secret"));
    client_.SetTimeout(15000);
  }
  // The empty session name leaves the client's own in force: Aurelcast_1_3, ending in the number
  // client_ is constructed with.
  bool Post(const std::wstring& path, const std::string& body = {}) {
    return client_.CreateRequest(path, 1, body, L"", 0);
  }

  // Members are destroyed in reverse order, so the client is gone before the server it talks to.
  fixture::RecorderFixture server_;
  CKSHttpClient client_{3};
  DebugLogCapture log_;
};

TEST_F(HttpClientTest, SendsTheRecorderRequestForm) {
  server_.SetAnswer("/API/Login/Range", Reply(R"({"result":"success"})"));
  client_.SetToken(L"tok", L"sid=1");
  ASSERT_TRUE(Post(L"/API/Login/Range", R"({"a":1})"));
  ASSERT_TRUE(Post(L"/API/Login/Range"));

  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.requestLine, "POST /API/Login/Range HTTP/1.0");
    EXPECT_EQ(r.Header("User-Agent").value_or(""), "Aurelcast_1_3");
    EXPECT_EQ(r.Header("Content-Type").value_or(""), "application/json");
    EXPECT_EQ(r.Header("X-csrftoken").value_or(""), "tok");
    EXPECT_EQ(r.Header("Cookie").value_or(""), "sid=1");
    // Checked on the second request too, where a header added again instead of replaced would show
    // up twice.
    EXPECT_EQ(r.HeaderCount("X-csrftoken"), 1u);
    EXPECT_FALSE(r.Header("Expect").has_value());
  }
  EXPECT_EQ(requests[0].body, R"({"a":1})");
  // The body {"a":1} is 7 bytes long.
  EXPECT_EQ(requests[0].Header("Content-Length").value_or(""), "7");
  EXPECT_TRUE(requests[1].body.empty());
  EXPECT_EQ(requests[1].Header("Content-Length").value_or(""), "0")
      << "an empty body sends no bytes and declares length 0";
  EXPECT_EQ(client_.StatusCode(), 200u);
  EXPECT_STREQ(client_.ResponseBuffer(), R"({"result":"success"})");
}

TEST_F(HttpClientTest, SessionNameIsFixedByTheFirstRequest) {
  server_.SetAnswer("/x", Answer{});
  ASSERT_TRUE(client_.CreateRequest(L"/x", 1, "", L"Aurelcast_1_event", 1));
  // The name Other is ignored here; both recorded requests must carry the name given in the first
  // call.
  ASSERT_TRUE(client_.CreateRequest(L"/x", 1, "", L"Other", 0));
  for (const auto& r : server_.Requests()) {
    EXPECT_EQ(r.Header("User-Agent").value_or(""), "Aurelcast_1_event");
  }
}

TEST_F(HttpClientTest, EmptyTokenAndCookieStillSendTheHeaders) {
  server_.SetAnswer("/x", Answer{});
  ASSERT_TRUE(Post(L"/x"));
  const auto r = server_.Requests().at(0);
  EXPECT_EQ(r.HeaderCount("X-csrftoken"), 1u);
  EXPECT_EQ(r.HeaderCount("Cookie"), 1u);
  // The fallback text tells an absent header from one that is present with an empty value.
  EXPECT_EQ(r.Header("X-csrftoken").value_or("missing"), "");
  EXPECT_EQ(r.Header("Cookie").value_or("missing"), "");
}

TEST_F(HttpClientTest, LineBreaksInTokenOrCookieAddNoHeaders) {
  server_.SetAnswer("/x", Answer{});
  // Each value is cut at its first CR or LF, so what follows can't become a header line of its
  // own.
  client_.SetToken(L"abc\r\nX-Injected: 1", L"sid=2\nX-Other: 2");
  ASSERT_TRUE(Post(L"/x"));
  const auto r = server_.Requests().at(0);
  EXPECT_FALSE(r.Header("X-Injected").has_value());
  EXPECT_FALSE(r.Header("X-Other").has_value());
  EXPECT_EQ(r.Header("X-csrftoken").value_or(""), "abc");
  EXPECT_EQ(r.Header("Cookie").value_or(""), "sid=2");
}

TEST_F(HttpClientTest, ErrorStatusKeepsStatusAndBodyAndLogsPath) {
  for (int status : {401, 500}) {
    const std::string body = "failure " + std::to_string(status);
    server_.SetAnswer("/API/Fail", Reply(body, status));
    // An error status makes the call return false even though a complete answer arrived, and that
    // answer stays readable.
    EXPECT_FALSE(Post(L"/API/Fail"));
    EXPECT_EQ(client_.StatusCode(), static_cast<uint32_t>(status));
    EXPECT_EQ(std::string(client_.ResponseBuffer()), body);
    EXPECT_TRUE(log_.Contains(
        ">>VARUvuzEzu<< HTTP CreateRequest failed czReq(/API/Fail) response(" + body + ")\n"));
  }
}

TEST_F(HttpClientTest, BodyIsCutBelowTheBufferSizeAndNulTerminated) {
  // One byte of the buffer is reserved for the terminating NUL.
  const size_t limit = CKSHttpClient::kBufferSize - 1;
  server_.SetAnswer("/exact", Reply(std::string(limit, 'a')));
  server_.SetAnswer("/long", Reply(std::string(limit + 100, 'b')));
  server_.SetAnswer("/short", Reply("xyz"));

  ASSERT_TRUE(Post(L"/exact"));
  EXPECT_EQ(client_.ResponseBody().size(), limit);
  EXPECT_EQ(client_.ResponseBuffer()[limit], '\0');

  ASSERT_TRUE(Post(L"/long"));
  EXPECT_EQ(client_.ResponseBody().size(), limit);
  EXPECT_EQ(client_.ResponseBuffer()[limit - 1], 'b');
  EXPECT_EQ(client_.ResponseBuffer()[limit], '\0');

  // A shorter answer after a long one leaves only zeros behind its body.
  ASSERT_TRUE(Post(L"/short"));
  EXPECT_EQ(client_.ResponseBody(), "xyz");
  const char* buffer = client_.ResponseBuffer();
  size_t nonZero = 0;
  // Starts at 3, the length of xyz, and covers the rest of the buffer, where the b characters of
  // the previous answer were.
  for (size_t i = 3; i < CKSHttpClient::kBufferSize; ++i) nonZero += buffer[i] != 0;
  EXPECT_EQ(nonZero, 0u);
}

TEST_F(HttpClientTest, UnreachableRecorderThenNextRequestWorks) {
  // The queued answer is used up by the first request; the standing one then serves the second.
  server_.QueueAnswer("/x", Behave(Answer::Mode::kReset));
  server_.SetAnswer("/x", Reply("fine"));
  EXPECT_FALSE(Post(L"/x"));
  // No response came back, so this 400 is set by the client and was not sent by the recorder.
  EXPECT_EQ(client_.StatusCode(), 400u);
  EXPECT_TRUE(log_.Contains(">>KSIPCAM<< ++++ http req file EXCEPTION\n"));

  ASSERT_TRUE(Post(L"/x"));
  EXPECT_EQ(client_.ResponseBody(), "fine");
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Header("User-Agent").value_or(""), "Aurelcast_1_3");
}

TEST_F(HttpClientTest, ClosedPortFailsWithStatus400) {
  CKSHttpClient other(1);
  // The inner fixture picks a port and is destroyed at the end of the block, which leaves a port
  // number where its server no longer listens.
  uint16_t port;
  {
    fixture::RecorderFixture gone;
    port = gone.port();
  }
  ASSERT_TRUE(other.Init(L"127.0.0.1", port, L"", L""));
  other.SetTimeout(15000);
  EXPECT_FALSE(other.CreateRequest(L"/x", 1, "", L"", 0));
  EXPECT_EQ(other.StatusCode(), 400u);
}

TEST_F(HttpClientTest, AbortEndsARequestThatIsHeld) {
  server_.SetAnswer("/API/Event/Check", Behave(Answer::Mode::kNoAnswer));
  // Starts as true so that the false expected below can only come from the aborted call.
  bool result = true;
  std::thread poll([&] { result = Post(L"/API/Event/Check"); });
  ASSERT_TRUE(server_.WaitForRequests(1, 10000));
  // The recorder holds the request, so the client is inside its send.
  client_.AbortRequest();
  poll.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(client_.StatusCode(), 400u);
}

TEST_F(HttpClientTest, AnswersAuthenticationChallenges) {
  for (auto scheme : {fixture::AuthScheme::kBasic, fixture::AuthScheme::kDigest}) {
    // Without this, the list would still hold the requests of the previous scheme.
    server_.ClearRequests();
    server_.RequireAuth("/auth", scheme, "admin", "secret");
    server_.SetAnswer("/auth", Reply("in"));
    ASSERT_TRUE(Post(L"/auth", R"({"k":1})"));
    EXPECT_EQ(client_.ResponseBody(), "in");
    const auto requests = server_.Requests();
    // A challenge can cost an extra round trip, so only a minimum is required; the last request
    // must carry the full body.
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(requests.back().body, R"({"k":1})");
  }
}

}  // namespace
