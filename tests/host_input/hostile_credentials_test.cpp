// Account names and passwords with quotes, backslashes and control
// characters: they authenticate or fail, but never add a header line, and
// never show in a request or a log line.
#include <gtest/gtest.h>

#include <string>

#include "answers.h"
#include "api/ks_http_client.h"
#include "conn_info_builder.h"
#include "debug_log_capture.h"
#include "entry/ipcam_app.h"
#include "outcome_waiter.h"
#include "platform/text.h"
#include "recorder_fixture.h"

namespace {

struct Account {
  const char* name;
  std::string user;
  std::string password;
  bool digestPossible;  // a name with a line break cannot go into a Digest header
};

// The control-character strings pass an explicit length of 4, which must match the characters in
// the literal: u, 0x01, tab and 0x7f in the first. In the last entry the name tries to start a
// header X-Injected and the password a header X-Other, the two names the test looks for.
const Account kAccounts[] = {
    {"quotes and backslashes", "ad\"mi\\n", "p\"w\\\"x", true},
    {"control characters", std::string("u\x01\t\x7f", 4), std::string("p\x02w\x1b", 4), true},
    {"line breaks", "admin\r\nX-Injected: 1", "pw\r\nX-Other: 2", false},
};

TEST(HostileCredentialsTest, StayInsideTheAuthorizationHeader) {
  for (auto scheme : {fixture::AuthScheme::kBasic, fixture::AuthScheme::kDigest}) {
    for (const Account& a : kAccounts) {
      SCOPED_TRACE(std::string(a.name) +
                   (scheme == fixture::AuthScheme::kBasic ? " basic" : " digest"));
      fixture::RecorderFixture server;
      server.RequireAuth("/auth", scheme, a.user, a.password);
      server.SetAnswer("/auth", Reply("in"));
      CKSHttpClient client(1);
      ASSERT_TRUE(client.Init(L"127.0.0.1", server.port(), platform::Utf8ToWide(a.user),
                              platform::Utf8ToWide(a.password)));
      client.SetTimeout(15000);
      const bool digest = scheme == fixture::AuthScheme::kDigest;
      // Basic is expected to work for each account, since it sends name and password
      // base64-encoded and a line break never appears raw. Digest writes the name into the header
      // itself, so there the line-break account must make CreateRequest return false.
      EXPECT_EQ(client.CreateRequest(L"/auth", 1, "{}", L"", 0), !digest || a.digestPossible);
      for (const fixture::Request& r : server.Requests()) {
        EXPECT_FALSE(r.malformed);
        EXPECT_FALSE(r.Header("X-Injected").has_value());
        EXPECT_FALSE(r.Header("X-Other").has_value());
        // A Digest client needs the server's challenge first, so a request without the header is
        // normal; two of them would mean that a value had split the header.
        EXPECT_LE(r.HeaderCount("Authorization"), 1u);
        EXPECT_EQ(r.body, "{}");
      }
    }
  }
}

// A whole connect, accepted and refused: the password goes to the HTTP
// layer's authentication and nowhere else.
TEST(HostileCredentialsTest, ThePasswordIsNeverLoggedOrSent) {
  // The quote, backslash, %s, %n and braces would change the text if it were used as a format
  // string or pasted into JSON. The leading Pw survives such changes, so the checks on the
  // requests search for that part alone.
  const std::string password = "Pw\"\\%s%n{}";
  for (const bool accepted : {true, false}) {
    SCOPED_TRACE(accepted ? "accepted" : "refused");
    DebugLogCapture log;
    fixture::RecorderFixture recorder;
    recorder.RequireAuth("", fixture::AuthScheme::kDigest, "admin",
                         accepted ? password : std::string("other"));
    fixture::Answer login = Reply(R"({"result":"success"})");
    login.headers = {{"X-csrftoken", "tok"}, {"Set-Cookie", "sid=1; path=/"}};
    recorder.SetAnswer("/API/Web/Login", login);

    IPCamXConnInfo info = MakeConnInfo(recorder.port());
    // The "%s" format copies the percent signs of the password literally and keeps the field
    // terminated.
    std::snprintf(info.szPassword, sizeof(info.szPassword), "%s", password.c_str());
    CIPCam_KestrionApp app;
    OutcomeWaiter callback;
    IIPCamXObject* root = nullptr;
    const int32_t index = app.Connect(&info, &callback, &root);
    ASSERT_TRUE(callback.Wait().has_value());
    // Disconnecting before the log is read brings the lines of the teardown into the check as
    // well.
    app.Disconnect(index);

    for (const std::string& line : log.Lines()) {
      EXPECT_EQ(line.find(password), std::string::npos) << line;
    }
    const auto logins = recorder.RequestsTo("/API/Web/Login");
    ASSERT_FALSE(logins.empty());
    // Digest can begin with a challenged request, so only the last login tells the outcome: no
    // challenge when the password matches, still a challenge when the recorder expects "other".
    EXPECT_EQ(logins.back().challenged, !accepted);
    for (const fixture::Request& r : recorder.Requests()) {
      EXPECT_EQ(r.body.find("Pw"), std::string::npos) << r.requestLine;
      for (const auto& [name, value] : r.headers) {
        EXPECT_EQ(value.find("Pw"), std::string::npos) << name;
      }
    }
  }
}

}  // namespace
