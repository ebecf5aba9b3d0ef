/*
 * Drives the HTTP layer against a recorder fixture that listens on a local port, and checks both
 * sides: what the fixture received and what the caller gets back. A Client opens a session, a
 * connection and then requests, which are sent first and read afterwards. An answer with an error
 * status still counts as an answer, while transport failures, bad hosts and closed requests throw
 * an HttpError, whose number ErrorOf turns into a value. Each test has its own fixtures, but the
 * proxy variables are shared by the process and must be restored.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/http.h"
#include "recorder_fixture.h"

namespace {

using fixture::Answer;
using platform::HttpAccess;
using platform::HttpError;
using platform::HttpRequest;
using platform::HttpSession;

Answer Reply(std::string body, int status = 200,
             std::vector<std::pair<std::string, std::string>> headers = {}) {
  Answer a;
  a.status = status;
  a.body = std::move(body);
  a.headers = std::move(headers);
  return a;
}

// Builds an answer in which just the mode matters, for recorders that do not reply or that drop
// the connection.
Answer Silent(Answer::Mode mode) {
  Answer a;
  a.mode = mode;
  return a;
}

// One session and connection to the fixture, as a client of the layer sees them.
struct Client {
  Client(uint16_t port, const std::wstring& user = L"", const std::wstring& password = L"",
         uint32_t timeoutMs = 15000, HttpAccess access = HttpAccess::kPreconfig,
         const std::wstring& host = L"127.0.0.1")
      : session(HttpSession::Open(L"Aurelcast_1_7", access)), timeout(timeoutMs) {
    // The same limit is set on the session, the connection and, in Open, the request, so no level
    // keeps a longer default.
    session->SetTimeouts(timeoutMs);
    connection = session->Connect(host, port, user, password);
    connection->SetTimeouts(timeoutMs);
  }
  std::unique_ptr<HttpRequest> Open(const std::wstring& path) {
    auto request = connection->OpenPostRequest(path);
    request->SetTimeouts(timeout);
    return request;
  }
  std::unique_ptr<HttpSession> session;
  // Declared after the session and therefore destroyed before it.
  std::unique_ptr<platform::HttpConnection> connection;
  uint32_t timeout;
};

// Makes a single ReadBody call, so a body longer than max is cut off there; the string then
// shrinks to the number of bytes read.
std::string ReadAll(HttpRequest& request, size_t max = 65536) {
  std::string body(max, '\0');
  body.resize(request.ReadBody(body.data(), max));
  return body;
}

// Runs fn and returns the error number it throws (nullopt if none).
template <typename Fn>
std::optional<uint32_t> ErrorOf(Fn fn) {
  // Catches HttpError alone; another exception passes through and fails the test.
  try {
    fn();
  } catch (const HttpError& e) {
    return e.code();
  }
  return std::nullopt;
}

TEST(HttpRequestTest, SendsThePostFormWithAndWithoutBody) {
  fixture::RecorderFixture server;
  server.SetDefaultAnswer(Reply("ok"));
  Client client(server.port());
  // The explicit std::string values give the list one element type. The empty body is a case of
  // its own because its length must still be declared.
  for (const std::string& body : {std::string(R"({"data":{"oem_type": 313}})"), std::string()}) {
    SCOPED_TRACE(body.empty() ? "empty body" : "with body");
    // The fixture is shared by both rounds, so the first round's request must go before the count
    // is checked.
    server.ClearRequests();
    auto request = client.Open(L"/API/Login/Range");
    request->AddHeadersIfNew(L"Content-Type: application/json\r\nX-csrftoken: tok\r\nCookie: \r\n");
    // The name is already present, so this value must be dropped: the request carries one
    // X-csrftoken, with tok.
    request->AddHeadersIfNew(L"X-csrftoken: other\r\n");
    ASSERT_TRUE(request->Send(body));
    EXPECT_EQ(request->StatusCode(), 200u);
    EXPECT_EQ(ReadAll(*request), "ok");

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const fixture::Request& r = requests[0];
    EXPECT_EQ(r.requestLine, "POST /API/Login/Range HTTP/1.0");
    // The name given when the session was opened.
    EXPECT_EQ(r.Header("User-Agent").value_or(""), "Aurelcast_1_7");
    EXPECT_EQ(r.HeaderCount("X-csrftoken"), 1u);
    EXPECT_EQ(r.Header("X-csrftoken").value_or(""), "tok");
    EXPECT_EQ(r.HeaderCount("Content-Type"), 1u);
    EXPECT_EQ(r.Header("Content-Type").value_or(""), "application/json");
    EXPECT_EQ(r.HeaderCount("Cookie"), 1u) << "an empty value is still sent";
    // The fallback differs from the expected value, so a header that is absent cannot pass for one
    // that is empty.
    EXPECT_EQ(r.Header("Cookie").value_or("?"), "");
    EXPECT_EQ(r.HeaderCount("Expect"), 0u);
    // curl sends an Accept header by default, so its absence shows that the layer takes it out.
    EXPECT_EQ(r.HeaderCount("Accept"), 0u);
    EXPECT_EQ(r.body, body);
    // An empty body is declared as length 0, as WinINet declares it.
    EXPECT_EQ(r.Header("Content-Length").value_or(""), std::to_string(body.size()));
  }
}

TEST(HttpRequestTest, AddsNoContentTypeOfItsOwn) {
  fixture::RecorderFixture server;
  server.SetDefaultAnswer(Answer{});
  Client client(server.port());
  auto request = client.Open(L"/API/Web/Login");
  ASSERT_TRUE(request->Send(R"({"data":{"oem_type": 313}})"));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  // curl labels a POST body as form data unless told otherwise; no type may be sent unless the
  // caller adds one.
  EXPECT_EQ(requests[0].HeaderCount("Content-Type"), 0u);
}

TEST(HttpRequestTest, ValueWithBareLineBreakAddsNoHeader) {
  fixture::RecorderFixture server;
  server.SetDefaultAnswer(Answer{});
  Client client(server.port());
  auto request = client.Open(L"/API/Login/Range");
  // A lone LF or CR ends the value, and the rest up to the CR LF is dropped: the first value is
  // sent as abc, the second as sid=1. The line after them is still taken.
  request->AddHeadersIfNew(
      L"X-csrftoken: abc\nInjected: 1\r\nCookie: sid=1\rInjected2: 2\r\nX-B: 2\r\n");
  ASSERT_TRUE(request->Send("{}"));
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const fixture::Request& r = requests[0];
  EXPECT_EQ(r.HeaderCount("Injected"), 0u);
  EXPECT_EQ(r.HeaderCount("Injected2"), 0u);
  EXPECT_EQ(r.Header("X-csrftoken").value_or(""), "abc");
  EXPECT_EQ(r.Header("Cookie").value_or(""), "sid=1");
  EXPECT_EQ(r.Header("X-B").value_or(""), "2");
  EXPECT_FALSE(r.malformed);
}

TEST(HttpRequestTest, AnswersBasicAndDigestChallengesSendingTheBodyEachTime) {
  for (const auto scheme : {fixture::AuthScheme::kBasic, fixture::AuthScheme::kDigest}) {
    SCOPED_TRACE(scheme == fixture::AuthScheme::kBasic ? "Basic" : "Digest");
    for (const std::string& body : {std::string(R"({"data":{"oem_type": 313}})"), std::string()}) {
      // A new fixture for each combination, so that every run begins unchallenged and the count of
      // two holds.
      fixture::RecorderFixture server;
      server.RequireAuth("", scheme, "admin", "secret");
      server.SetAnswer("/API/Web/Login", Reply("in"));
      Client client(server.port(), L"admin", L"secret");
      auto request = client.Open(L"/API/Web/Login");
      ASSERT_TRUE(request->Send(body));
      EXPECT_EQ(request->StatusCode(), 200u);
      EXPECT_EQ(ReadAll(*request), "in");

      const auto requests = server.Requests();
      ASSERT_EQ(requests.size(), 2u) << "one challenged send, one answered";
      EXPECT_TRUE(requests[0].challenged);
      EXPECT_FALSE(requests[1].challenged);
      // Both sends must carry the whole body and its true length, not an empty first try that
      // waits for the challenge.
      for (const auto& r : requests) {
        EXPECT_EQ(r.requestLine, "POST /API/Web/Login HTTP/1.0");
        EXPECT_EQ(r.body, body);
        EXPECT_EQ(r.Header("Content-Length").value_or(""), std::to_string(body.size()));
      }
    }
  }
}

// A refused login is not a transport error: Send succeeds and the caller sees status 401 after the
// retry.
TEST(HttpRequestTest, WrongPasswordLeavesTheChallengeReadable) {
  fixture::RecorderFixture server;
  server.RequireAuth("", fixture::AuthScheme::kDigest, "admin", "secret");
  Client client(server.port(), L"admin", L"wrong");
  auto request = client.Open(L"/API/Web/Login");
  ASSERT_TRUE(request->Send("{}"));
  EXPECT_EQ(request->StatusCode(), 401u);
}

TEST(HttpRequestTest, ErrorStatusIsAnAnswerWithReadableBody) {
  for (const int status : {401, 404, 500}) {
    SCOPED_TRACE(status);
    fixture::RecorderFixture server;
    server.SetDefaultAnswer(Reply(R"({"result":"error password"})", status));
    Client client(server.port());
    auto request = client.Open(L"/API/Web/Login");
    ASSERT_TRUE(request->Send("{}"));
    EXPECT_EQ(request->StatusCode(), static_cast<uint32_t>(status));
    // Read with a limit of 4095 bytes, far above the length of this body, so the whole text comes
    // back.
    EXPECT_EQ(ReadAll(*request, 4095), R"({"result":"error password"})");
  }
}

TEST(HttpRequestTest, RawHeadersHoldStatusLineAndHeadersInCrLfLines) {
  fixture::RecorderFixture server;
  server.SetDefaultAnswer(
      Reply("{}", 200, {{"X-csrftoken", "abc"}, {"Set-Cookie", "sid=1; path=/"}}));
  Client client(server.port());
  auto request = client.Open(L"/API/Web/Login");
  ASSERT_TRUE(request->Send("{}"));
  const std::wstring raw = request->RawHeaders();
  // Searching backwards from position 0 can match just at the start, so this is a test for a
  // prefix.
  EXPECT_EQ(raw.rfind(L"HTTP/1.", 0), 0u) << "status line first";
  EXPECT_NE(raw.find(L" 200 "), std::wstring::npos);
  // The line ends on both sides prove that the header has a line to itself.
  EXPECT_NE(raw.find(L"\r\nX-csrftoken: abc\r\n"), std::wstring::npos);
  EXPECT_NE(raw.find(L"\r\nSet-Cookie: sid=1; path=/\r\n"), std::wstring::npos);
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == L'\n') {
      // Keeps the look at the character before from reaching in front of the text.
      ASSERT_GT(i, 0u);
      EXPECT_EQ(raw[i - 1], L'\r') << "bare LF at " << i;
    }
  }
}

TEST(HttpRequestTest, ReadBodyStopsAtTheReadersLimitAndContinues) {
  fixture::RecorderFixture server;
  std::string big(200 * 1024, '\0');
  // The repeating alphabet makes a lost or doubled stretch visible, which a body of one letter
  // would hide.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  server.SetAnswer("/big", Reply(big));
  server.SetAnswer("/exact", Reply(big.substr(0, 5000)));
  Client client(server.port());

  auto request = client.Open(L"/big");
  ASSERT_TRUE(request->Send(""));
  // One byte more than the limit, filled with X, to show a write past the end.
  std::vector<char> buffer(1000 + 1, 'X');
  ASSERT_EQ(request->ReadBody(buffer.data(), 1000), 1000u);
  EXPECT_EQ(std::string(buffer.data(), 1000), big.substr(0, 1000));
  EXPECT_EQ(buffer[1000], 'X') << "nothing written past the limit";
  // The next read goes on where the first stopped, across curl's chunks.
  std::string rest;
  std::vector<char> part(7000);
  // A return of 0 marks the end of the body.
  for (size_t n; (n = request->ReadBody(part.data(), part.size())) != 0;)
    rest.append(part.data(), n);
  EXPECT_EQ(rest, big.substr(1000));

  // The body is exactly as long as the limit, so the whole of it must come back without an error.
  auto exact = client.Open(L"/exact");
  ASSERT_TRUE(exact->Send(""));
  EXPECT_EQ(ReadAll(*exact, 5000), big.substr(0, 5000));
}

// Requests reuse idle transfer handles: one closed half-way through a
// paused body, with credentials, must leave nothing to the requests after it.
TEST(HttpRequestTest, LaterRequestsCarryNothingOfAnAbandonedOne) {
  fixture::RecorderFixture secured;
  secured.RequireAuth("", fixture::AuthScheme::kDigest, "admin", "secret");
  // After a read of 1000 bytes nearly all of this body is still to come, so the close hits an
  // unfinished transfer.
  secured.SetAnswer("/big", Reply(std::string(300 * 1024, 'z')));
  fixture::RecorderFixture open;
  open.SetAnswer("/small", Reply("fresh"));
  // Kept through all rounds, while the client with credentials is made anew in each.
  Client plain(open.port());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    {
      Client client(secured.port(), L"admin", L"secret");
      auto big = client.Open(L"/big");
      ASSERT_TRUE(big->Send("{}"));
      std::vector<char> part(1000);
      ASSERT_EQ(big->ReadBody(part.data(), part.size()), part.size());
      // Ends the request in mid-body and gives up its transfer handle, which the next request may
      // pick up.
      big->Close();
    }
    auto small = plain.Open(L"/small");
    ASSERT_TRUE(small->Send(""));
    EXPECT_EQ(small->StatusCode(), 200u);
    EXPECT_EQ(ReadAll(*small), "fresh");
  }
  const auto requests = open.Requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.requestLine, "POST /small HTTP/1.0");
    // Login, agent name and body length are what a reused handle could carry over. The length must
    // be 0, not the 2 of the abandoned request.
    EXPECT_FALSE(r.Header("Authorization").has_value());
    EXPECT_EQ(r.Header("User-Agent").value_or(""), "Aurelcast_1_7");
    EXPECT_EQ(r.Header("Content-Length").value_or(""), "0");
  }
}

TEST(HttpRequestTest, SilentRecorderTimesOut) {
  fixture::RecorderFixture server;
  server.SetDefaultAnswer(Silent(Answer::Mode::kNoAnswer));
  // A limit of 300 ms keeps the test short, as the recorder will not answer at all.
  Client client(server.port(), L"", L"", 300);
  auto request = client.Open(L"/API/Event/Check");
  EXPECT_EQ(ErrorOf([&] { request->Send("{}"); }), platform::kHttpErrTimeout);
}

TEST(HttpRequestTest, ResetAndRefusedAreDistinctTransportFailures) {
  // The port of a fixture that has just been destroyed: nothing listens there, so the connection
  // is refused.
  uint16_t closedPort;
  {
    fixture::RecorderFixture gone;
    closedPort = gone.port();
  }
  Client refused(closedPort);
  auto request = refused.Open(L"/API/Login/Range");
  EXPECT_EQ(ErrorOf([&] { request->Send("{}"); }), platform::kHttpErrCannotConnect);

  fixture::RecorderFixture server;
  server.SetDefaultAnswer(Silent(Answer::Mode::kReset));
  Client client(server.port());
  auto reset = client.Open(L"/API/Login/Range");
  const auto code = ErrorOf([&] { reset->Send("{}"); });
  ASSERT_TRUE(code.has_value());
  // A dropped connection can show up as a reset or as an answer that is not valid, so either
  // number is accepted; neither is the one for a refused connection.
  EXPECT_TRUE(*code == platform::kHttpErrConnectionReset ||
              *code == platform::kHttpErrInvalidServerResponse)
      << *code;
}

TEST(HttpRequestTest, CloseFromAnotherThreadAbortsAWaitingSend) {
  fixture::RecorderFixture server;
  server.SetDefaultAnswer(Silent(Answer::Mode::kNoAnswer));
  // The limit of 50 seconds is far longer than the test takes, so the send must end through the
  // close and not through a timeout.
  Client client(server.port(), L"", L"", 50000);
  auto request = client.Open(L"/API/Event/Check");
  std::optional<uint32_t> code;
  std::thread sender([&] { code = ErrorOf([&] { request->Send("{}"); }); });
  // Makes sure that the request has reached the recorder and the sender is waiting for the answer
  // before the close.
  ASSERT_TRUE(server.WaitForRequests(1, 10000));
  request->Close();
  // The join comes before the check, because the other thread writes code.
  sender.join();
  EXPECT_EQ(code, platform::kHttpErrOperationCancelled);
  request->Close();  // idempotent
  // A closed request stays closed: sending again or asking for the status reports the
  // cancellation.
  EXPECT_EQ(ErrorOf([&] { request->Send("{}"); }), platform::kHttpErrOperationCancelled);
  EXPECT_EQ(ErrorOf([&] { request->StatusCode(); }), platform::kHttpErrOperationCancelled);
}

TEST(HttpRequestTest, DirectAccessIgnoresTheProxyEnvironment) {
  fixture::RecorderFixture server;
  server.SetDefaultAnswer(Reply("direct"));
  uint16_t deadPort;
  {
    fixture::RecorderFixture gone;
    deadPort = gone.port();
  }
  const std::string proxy = "http://127.0.0.1:" + std::to_string(deadPort);
  // The proxy points to a port where nothing listens, so a request that uses it fails visibly.
  setenv("http_proxy", proxy.c_str(), 1);
  unsetenv("no_proxy");
  unsetenv("NO_PROXY");

  Client direct(server.port(), L"", L"", 15000, HttpAccess::kDirect);
  auto request = direct.Open(L"/x");
  ASSERT_TRUE(request->Send(""));
  EXPECT_EQ(ReadAll(*request), "direct");

  Client preconfig(server.port(), L"", L"", 15000, HttpAccess::kPreconfig);
  auto viaProxy = preconfig.Open(L"/x");
  // The recorder itself is running, so a failed connect proves that this request went to the
  // proxy.
  EXPECT_EQ(ErrorOf([&] { viaProxy->Send(""); }), platform::kHttpErrCannotConnect);
  // Later tests use the preconfigured access and would be sent to the dead proxy.
  unsetenv("http_proxy");
}

TEST(HttpRequestTest, HostTextCannotChangeTheTarget) {
  fixture::RecorderFixture server;
  server.SetDefaultAnswer(Answer{});
  // Each text would change the address if pasted in as it is: a user name, a path, a second port,
  // and no host at all.
  for (const std::wstring host : {L"evil@127.0.0.1", L"127.0.0.1/x", L"127.0.0.1:1", L""}) {
    EXPECT_EQ(
        ErrorOf([&] {
          // The temporary client lives until the end of the full expression, so it is still there
          // during Send.
          Client(server.port(), L"", L"", 15000, HttpAccess::kDirect, host).Open(L"/x")->Send("");
        }),
        platform::kHttpErrInvalidUrl);
  }
  // The hosts are refused before a connection is made, so the recorder has seen nothing.
  EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
