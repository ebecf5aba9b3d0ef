#include <atomic>
#include <iterator>
#include <mutex>
#include <thread>

#include "ipcamx-probe/null_callback_ctrl.h"
#include "ipcamx/status_record.h"
#include "platform/clock.h"
#include "session_test_support.h"

namespace {

using fixture::Answer;
using fixture::AuthScheme;

constexpr char kLoginPath[] = "/API/Web/Login";
constexpr char kLoginBody[] = R"({"data":{"oem_type": 313}})";

// The added attribute supplies the semicolon that ends the cookie value; without one the parser
// finds no cookie.
Answer LoginAnswer(const std::string& token, const std::string& cookie) {
  Answer a;
  a.headers = {{"X-csrftoken", token}, {"Set-Cookie", cookie + "; path=/"}};
  a.body = Ok("{}");
  return a;
}

TEST(ParseTokenAndCookieTest, ReadsTheTwoHeaderLines) {
  struct Case {
    const wchar_t* headers;
    bool result;
    const wchar_t* token;
    const wchar_t* cookie;
  };
  // A header counts after a line break, in this exact letter case, and its value needs an end: a
  // line break for the token, a semicolon for the cookie. So a token on the first line, or at the
  // very end of the text, is missed. A missing token leaves the cookie empty too, while a missing
  // cookie still leaves the token stored.
  const Case cases[] = {
      {L"HTTP/1.1 200 OK\r\nX-csrftoken: abc\r\nSet-Cookie: sid=1; path=/\r\n\r\n", true, L"abc",
       L"sid=1"},
      // One character after the colon is always skipped.
      {L"HTTP/1.1 200 OK\r\nX-csrftoken:abc\r\nSet-Cookie: sid=1;\r\n", true, L"bc", L"sid=1"},
      {L"HTTP/1.1 200 OK\r\nX-csrftoken:   abc  \r\nSet-Cookie:  s=2 ;x\r\n", true, L"abc", L"s=2"},
      {L"HTTP/1.1 200 OK\r\nX-csrftoken: abc\r\n\r\n", false, L"abc", L""},
      {L"HTTP/1.1 200 OK\r\nX-csrftoken: abc\r\nSet-Cookie: sid=1\r\n", false, L"abc", L""},
      {L"X-csrftoken: abc\r\nSet-Cookie: sid=1;\r\n", false, L"", L""},
      {L"HTTP/1.1 200 OK\r\nX-csrftoken: abc", false, L"", L""},
      {L"HTTP/1.1 200 OK\r\nX-csrftoken: \r\nSet-Cookie: sid=1;\r\n", false, L"", L""},
      {L"HTTP/1.1 200 OK\r\nx-csrftoken: abc\r\nSet-Cookie: sid=1;\r\n", false, L"", L""},
      {L"", false, L"", L""},
  };
  for (const Case& c : cases) {
    // Old text proves that both outputs are cleared even when the function fails.
    std::wstring token = L"old";
    std::wstring cookie = L"old";
    EXPECT_EQ(CKestrionCore::ParseTokenAndCookie(c.headers, token, cookie), c.result)
        << testing::PrintToString(std::wstring(c.headers));
    EXPECT_EQ(token, c.token);
    EXPECT_EQ(cookie, c.cookie);
  }
}

class LoginTest : public SessionTest {};

TEST_F(LoginTest, SuccessStoresTokenAndCookieAndSendsTheFixedRequest) {
  recorder.SetAnswer(kLoginPath, LoginAnswer("abc", "sid=1"));
  EXPECT_EQ(core.Login(), 0);
  EXPECT_EQ(core.m_csrfToken, L"abc");
  EXPECT_EQ(core.m_cookie, L"sid=1");

  const auto requests = recorder.RequestsTo(kLoginPath);
  ASSERT_EQ(requests.size(), 1u);
  const fixture::Request& r = requests[0];
  EXPECT_EQ(r.requestLine, "POST /API/Web/Login HTTP/1.0");
  EXPECT_EQ(r.body, kLoginBody);
  EXPECT_TRUE(r.hasContentLength);
  EXPECT_EQ(r.Header("User-Agent").value_or(""), "Aurelcast_1");
  EXPECT_FALSE(r.Header("X-csrftoken").has_value());
  EXPECT_FALSE(r.Header("Cookie").has_value());
  EXPECT_FALSE(r.Header("Content-Type").has_value());
}

TEST_F(LoginTest, AnswersTheRecordersAuthenticationChallenge) {
  for (AuthScheme scheme : {AuthScheme::kBasic, AuthScheme::kDigest}) {
    // Without this the first round's challenge would satisfy the second round's check.
    recorder.ClearRequests();
    recorder.RequireAuth("", scheme, "admin", "secret");
    recorder.SetAnswer(kLoginPath, LoginAnswer("t", "c"));
    EXPECT_EQ(core.Login(), 0);
    bool challenged = false;
    for (const fixture::Request& r : recorder.Requests()) {
      challenged = challenged || r.challenged;
      // The account travels only in the HTTP layer's own answer to a challenge.
      EXPECT_EQ(r.body.find("secret"), std::string::npos);
      EXPECT_EQ(r.body.find("admin"), std::string::npos);
      for (const auto& [name, value] : r.headers) {
        // The answer to the challenge belongs in this header: Basic sends the account there
        // base64-encoded, Digest a hash.
        if (name == "Authorization") continue;
        EXPECT_EQ(value.find("secret"), std::string::npos) << name;
      }
    }
    EXPECT_TRUE(challenged);
  }
  EXPECT_FALSE(log.Contains("secret"));
}

TEST_F(LoginTest, RefusedAnswersAreTold) {
  struct Case {
    int status;
    std::string body;
    int32_t result;
  };
  // Result 3 reports a wrong password, 1 the other failures. The text decides, not the status: the
  // phrase gives 3 with 401 and 302 alike, while 401 with an empty body gives 1. Letter case is
  // ignored, and one of the two words alone is not enough.
  const Case cases[] = {
      {401, R"({"result":"failed","reason":"Password Error"})", 3},
      {401, R"({"reason":"PASSWORD ERROR"})", 3},
      {500, R"({"reason":"wrong password"})", 1},
      {401, R"({"reason":"error"})", 1},
      {401, "password error", 1},  // "password" at the very start does not count
      {401, "error: password", 1},
      {401, "", 1},
      {302, R"({"x":"password error"})", 3},
  };
  for (const Case& c : cases) {
    // A refused login must leave the stored session values as they were.
    core.m_csrfToken = L"keep";
    core.m_cookie = L"keepc";
    recorder.SetAnswer(kLoginPath, Body(c.body, c.status));
    EXPECT_EQ(core.Login(), c.result) << c.body;
    EXPECT_EQ(core.m_csrfToken, L"keep");
    EXPECT_EQ(core.m_cookie, L"keepc");
  }
  EXPECT_TRUE(log.Contains(
      ">>AURELCAST_KSIPCam<< CKestrionCore::Login failed http m_nIndex(2) token(CH1_0) code(401) "
      "response({\"result\":\"failed\",\"reason\":\"Password Error\"})\n"));
}

TEST_F(LoginTest, RefusalLineQuotesTheBodyUpTo4095Bytes) {
  const std::string body = std::string(4000, 'a') + std::string(1000, 'b');
  recorder.SetAnswer(kLoginPath, Body(body, 500));
  EXPECT_EQ(core.Login(), 1);
  // The 4000 a and the first 95 b make 4095; the closing bracket right after them shows the cut.
  EXPECT_TRUE(log.Contains(
      ">>AURELCAST_KSIPCam<< CKestrionCore::Login failed http m_nIndex(2) token(CH1_0) code(500) "
      "response(" +
      body.substr(0, 4095) + ")\n"));
}

TEST_F(LoginTest, WrongAccountGetsTheRecordersRefusal) {
  recorder.RequireAuth("", AuthScheme::kDigest, "admin", "other");
  recorder.SetAnswer(kLoginPath, LoginAnswer("t", "c"));
  EXPECT_EQ(core.Login(), 1);
  EXPECT_TRUE(core.m_csrfToken.empty());
}

TEST_F(LoginTest, SuccessWithoutTheHeadersFails) {
  recorder.SetAnswer(kLoginPath, Body(Ok("{}")));
  EXPECT_EQ(core.Login(), 1);
  EXPECT_EQ(log.Count(">>NorIPCamKestrion<< Login API parse data failed\n"), 1u);

  Answer tokenOnly = Body(Ok("{}"));
  tokenOnly.headers = {{"X-csrftoken", "abc"}};
  recorder.SetAnswer(kLoginPath, tokenOnly);
  core.m_cookie = L"old";
  EXPECT_EQ(core.Login(), 1);
  // A partial answer differs from a refusal: the token found is stored and the old cookie is
  // cleared, though the login still counts as failed.
  EXPECT_EQ(core.m_csrfToken, L"abc");
  EXPECT_TRUE(core.m_cookie.empty());
}

TEST_F(LoginTest, TimeoutOutsideItsRangeBecomesTheLongest) {
  recorder.SetAnswer(kLoginPath, LoginAnswer("t", "c"));
  struct Case {
    uint32_t given, kept;
  };
  // Both ends of 15000 to 50000 are allowed. A value below is not raised to the lower end: 14999
  // and 0 become 50000, just like 60000. Login writes the result back into the connection record,
  // so each row sets its own.
  for (const Case c : {Case{60000, 50000}, Case{14999, 50000}, Case{0, 50000}, Case{15000, 15000},
                       Case{50000, 50000}, Case{20000, 20000}}) {
    DeviceSessionTestAccess::ConnInfo(core).ulHttpTimeOut = c.given;
    EXPECT_EQ(core.Login(), 0);
    EXPECT_EQ(DeviceSessionTestAccess::ConnInfo(core).ulHttpTimeOut, c.kept) << c.given;
  }
}

TEST_F(LoginTest, TransportFailureDropsTheSessionAndTheNextLoginWorks) {
  Answer reset;
  reset.mode = Answer::Mode::kReset;
  // The queued answer serves one request and goes ahead of the standing one, so the first login
  // meets the reset connection and the second a normal answer.
  recorder.QueueAnswer(kLoginPath, reset);
  recorder.SetAnswer(kLoginPath, LoginAnswer("t2", "c2"));
  EXPECT_EQ(core.Login(), 1);
  EXPECT_EQ(core.Login(), 0);
  EXPECT_EQ(core.m_csrfToken, L"t2");
}

TEST_F(LoginTest, TheReleaseWaitsForALoginTheRecorderIsAnsweringInsteadOfCuttingIt) {
  // Answered well past the 2 s a release used to give it: cut, it would
  // leave the recorder a session nobody ends.
  Answer late = LoginAnswer("t3", "c3");
  late.delayMs = 2500;
  recorder.SetAnswer(kLoginPath, late);
  std::atomic<int32_t> result{-1};
  std::thread login([&] { result = core.Login(); });
  ASSERT_TRUE(recorder.WaitForRequests(1, 10000));
  // The request may not be in place yet when the recorder has it.
  while (result.load() == -1) {
    core.FinishLogin();
    std::this_thread::yield();
  }
  login.join();
  EXPECT_EQ(result.load(), 0);
  EXPECT_EQ(core.m_csrfToken, L"t3");
}

TEST_F(LoginTest, LogoutNeedsBothLoginValues) {
  // With either value missing there is no session to end: the call reports success, sends nothing
  // and writes its line.
  EXPECT_TRUE(core.Logout());
  core.m_csrfToken = L"abc";
  EXPECT_TRUE(core.Logout());
  EXPECT_EQ(RequestCount("/API/Web/Logout"), 0u);
  EXPECT_EQ(log.Count(">>NorIPCamKestrion<< HTTP CKestrionCore::Logout no LoginToken m_nIndex(2) "
                      "token(CH1_0)\n"),
            2u);

  core.m_cookie = L"sid=1";
  Reply("/API/Web/Logout", Ok("{}"));
  EXPECT_TRUE(core.Logout());
  const auto requests = recorder.RequestsTo("/API/Web/Logout");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header("X-csrftoken").value_or(""), "abc");
  EXPECT_EQ(requests[0].Header("Cookie").value_or(""), "sid=1");
  EXPECT_TRUE(requests[0].body.empty());
  // Disconnection empties them, not the logout.
  EXPECT_EQ(core.m_csrfToken, L"abc");

  Reply("/API/Web/Logout", "no", 500);
  EXPECT_FALSE(core.Logout());
  EXPECT_TRUE(log.Contains(">>VARUvuzEzu<< http request excep error (Logout)\n"));

  // Both values are still set, so this reaches the client check; unlike a missing login, a missing
  // client is a failure.
  DeviceSessionTestAccess::DropApiClient(core);
  EXPECT_FALSE(core.Logout());
  EXPECT_TRUE(log.Contains(">>VARUvuzEzu<< http NULL error (Logout)\n"));
}

TEST_F(LoginTest, FirstLoginFlag) {
  struct Case {
    std::string body;
    int status;
    bool first;
  };
  // The flag must be a JSON true in the data object of an answer with result success and status
  // 200; text, a number or a failed result read as false.
  const Case cases[] = {
      {Ok(R"({"first_login_flag":true})"), 200, true},
      {Ok(R"({"first_login_flag":false})"), 200, false},
      {Ok(R"({"first_login_flag":"true"})"), 200, false},
      {Ok(R"({"first_login_flag":1})"), 200, false},
      {Ok("[]"), 200, false},
      {R"({"result":"failed","data":{"first_login_flag":true}})", 200, false},
      {Ok(R"({"first_login_flag":true})"), 500, false},
      {"not json", 200, false},
  };
  for (const Case& c : cases) {
    Reply("/API/Login/Range", c.body, c.status);
    EXPECT_EQ(core.IsFirstLogin(), c.first) << c.body;
  }
}

// Records the status reports the host receives.
class StatusRecorder final : public NullCallbackCtrl {
 public:
  int32_t OnStatus(cbInfo* status, intptr_t) override {
    std::lock_guard<std::mutex> guard(lock_);
    // Copied, because the pointer may not stay valid after the callback; the lock lets a report
    // arrive while another thread reads the list.
    records_.push_back(*status);
    return 1;
  }

  std::vector<cbInfo> Records() {
    std::lock_guard<std::mutex> guard(lock_);
    return records_;
  }

 private:
  std::mutex lock_;
  std::vector<cbInfo> records_;
};

TEST_F(LoginTest, AcceptedHeartbeatIsReportedToTheHost) {
  StatusRecorder host;
  DeviceSessionTestAccess::SetRootObject(core, &host);
  DeviceSessionTestAccess::SetCameraIndex(core, 5);
  // UTC and local time differ in the hour, 1 against 9, so the check of wHour below shows which
  // clock the report used.
  platform::SetTimeSourceForTest([](bool utc) {
    return utc ? platform::SystemTime{2024, 3, 0, 9, 1, 2, 3, 4}
               : platform::SystemTime{2024, 3, 0, 9, 9, 2, 3, 4};
  });
  core.m_csrfToken = L"tok";
  core.m_cookie = L"ck";
  Reply("/API/Login/Heartbeat", Ok("{}"));
  EXPECT_TRUE(core.KeepAlive());
  EXPECT_TRUE(core.KeepAlive());

  const auto requests = recorder.RequestsTo("/API/Login/Heartbeat");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].body, R"({"version":"1.0","data":{"keep_alive":true}})");
  EXPECT_EQ(requests[0].Header("X-csrftoken").value_or(""), "tok");
  EXPECT_EQ(requests[0].Header("Cookie").value_or(""), "ck");

  const auto records = host.Records();
  // Each accepted heartbeat is reported, the repeated one too; the refused one further down adds
  // no record.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].ulType, 0x80B2u);
  EXPECT_EQ(records[0].iCamNum, 5);
  EXPECT_EQ(records[0].pData, nullptr);
  EXPECT_EQ(records[0].ulDataLen, 0u);
  EXPECT_EQ(records[0].stTime.wYear, 2024);
  EXPECT_EQ(records[0].stTime.wHour, 1);  // UTC

  Reply("/API/Login/Heartbeat", "expired", 401);
  EXPECT_FALSE(core.KeepAlive());
  EXPECT_TRUE(log.Contains(">>VARUvuzEzu<< http request excep error (KeepAlive)\n"));
  EXPECT_EQ(host.Records().size(), 2u);
  platform::SetTimeSourceForTest(nullptr);
  // The core belongs to the fixture and outlives host, so it must let go of the pointer before
  // this body ends.
  DeviceSessionTestAccess::SetRootObject(core, nullptr);
}

TEST_F(LoginTest, HeartbeatClientIsCreatedOnFirstUse) {
  Reply("/API/Login/Heartbeat", Ok("{}"));
  DeviceSessionTestAccess::DropApiClient(core);
  // Its own client: the heartbeat works without the API client.
  EXPECT_TRUE(core.KeepAlive());
  EXPECT_EQ(RequestCount("/API/Login/Heartbeat"), 1u);
}

TEST_F(LoginTest, LoginAgainWhenTheAnswerSaysTheLoginLapsed) {
  recorder.SetAnswer(kLoginPath, LoginAnswer("new", "c2"));
  Reply("/API/Web/Logout", Ok("{}"));
  struct Case {
    std::string response;
    bool result;
    size_t logouts;
    size_t logins;
  };
  // The word is looked for in any letter case, but not at the very start: plain expired gives
  // false, while the session expired text below triggers a login. Expired and no_heartbeat lead to
  // a logout and a login; logout as the reason skips the logout request.
  const Case cases[] = {
      {R"({"result":"failed","data":{"reason":"Login EXPIRED"}})", true, 1, 1},
      {R"({"result":"failed","data":{"reason":"no_heartbeat"}})", true, 1, 1},
      {R"({"result":"failed","data":{"reason":"LogOut"}})", true, 0, 1},
      {"expired", false, 0, 0},
      {"expired and nothing else", false, 0, 0},
      {R"({"result":"failed"})", false, 0, 0},
  };
  for (const Case& c : cases) {
    recorder.ClearRequests();
    // Planted again for each row: a successful login replaces them, and Logout sends no request
    // unless both are set.
    core.m_csrfToken = L"old";
    core.m_cookie = L"c1";
    EXPECT_EQ(core.TryRegetLoginToken(c.response), c.result) << c.response;
    EXPECT_EQ(RequestCount("/API/Web/Logout"), c.logouts) << c.response;
    EXPECT_EQ(RequestCount(kLoginPath), c.logins) << c.response;
  }
  EXPECT_EQ(log.Count(">>VARUvuzEzu<< TryRegetLoginToken\n"), std::size(cases));

  recorder.SetAnswer(kLoginPath, Body("denied", 401));
  // The login is tried and refused, so the result is false and the log quotes the original
  // response, not the refusal.
  EXPECT_FALSE(core.TryRegetLoginToken("session expired"));
  EXPECT_TRUE(log.Contains(
      ">>VARUvuzEzu<< TryRegetLoginToken login failed original response(session expired)\n"));
}

}  // namespace
