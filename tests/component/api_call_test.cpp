/*
 * Checks how an API call picks its timeout, sends its headers and reports failure, using a local
 * scripted server and the captured debug log.
 */
#include "api/api_call.h"

#include <gtest/gtest.h>

#include "answers.h"
#include "api/ks_http_client.h"
#include "debug_log_capture.h"
#include "recorder_fixture.h"

namespace {

using fixture::Answer;

TEST(ApiTimeoutTest, OnlyTheAllowedRangeIsUsed) {
  DebugLogCapture log;
  struct Case {
    uint32_t given, used;
  };
  // Both bounds, 15000 and 50000, are themselves allowed. A value outside falls back to 45000
  // instead of the nearer bound, and the three such cases account for the three log lines expected
  // below.
  for (const Case c : {Case{15000, 15000}, Case{50000, 50000}, Case{30000, 30000},
                       Case{14999, 45000}, Case{50001, 45000}, Case{0, 45000}}) {
    EXPECT_EQ(ApiTimeout(c.given), c.used) << c.given;
  }
  EXPECT_EQ(log.Count(">>VARUvuzEzu<< set http timeout error\n"), 3u);
}

// The null client must be caught before any use, with the call's name in the log line.
TEST(StandardApiCallTest, MissingClientFailsWithItsLine) {
  DebugLogCapture log;
  const ApiAnswer a = StandardApiCall(nullptr, "GetNetworkConfig", 20000, L"", L"", L"/x", "");
  EXPECT_FALSE(a.ok);
  EXPECT_TRUE(log.Contains(">>VARUvuzEzu<< http NULL error (GetNetworkConfig)\n"));
}

TEST(StandardApiCallTest, SendsTokenAndReportsFailuresByName) {
  DebugLogCapture log;
  fixture::RecorderFixture server;
  CKSHttpClient client(0);
  ASSERT_TRUE(client.Init(L"127.0.0.1", server.port(), L"u", L"p"));
  server.SetAnswer("/API/ok", Reply(R"({"result":"success"})"));
  server.SetAnswer("/API/bad", Reply("session expired", 500));

  ApiAnswer a = StandardApiCall(&client, "IsFirstLogin", 60000, L"T", L"C", L"/API/ok", "{}");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.status, 200u);
  EXPECT_EQ(a.body, R"({"result":"success"})");
  // The 60000 asked for is out of range, so the client ends up with 45000; the 20000 of the next
  // call is in range and replaces it unchanged.
  EXPECT_EQ(client.Timeout(), 45000u);

  a = StandardApiCall(&client, "KeepAlive", 20000, L"T", L"C", L"/API/bad", "");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.status, 500u);
  EXPECT_EQ(a.body, "session expired") << "the body stays readable for a relogin";
  EXPECT_TRUE(log.Contains(">>VARUvuzEzu<< http request excep error (KeepAlive)\n"));
  EXPECT_EQ(client.Timeout(), 20000u);

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("X-csrftoken").value_or(""), "T");
  EXPECT_EQ(requests[0].Header("Cookie").value_or(""), "C");
}

}  // namespace
