// A recorder in bad faith against a whole connection: the login is refused
// after one answer to an endless challenge, and a logout trickled at
// release cannot hold the host's disconnect.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "answers.h"
#include "conn_info_builder.h"
#include "core/kestrion_core.h"
#include "debug_log_capture.h"
#include "entry/ipcam_app.h"
#include "outcome_waiter.h"
#include "recorder_fixture.h"

namespace {

fixture::Answer LoggedIn() {
  fixture::Answer login = Reply(R"({"result":"success"})");
  login.headers = {{"X-csrftoken", "tok"}, {"Set-Cookie", "sid=1; path=/"}};
  return login;
}

TEST(HostileConnectionTest, AnEndlessChallengeRefusesTheLoginAfterOneAnswer) {
  DebugLogCapture log;
  fixture::RecorderFixture recorder;
  fixture::Answer challenge = Reply("{}", 401);
  challenge.headers = {
      {"WWW-Authenticate", "Digest realm=\"r\", nonce=\"n\", qop=\"auth\", stale=true"}};
  recorder.SetDefaultAnswer(challenge);

  IPCamXConnInfo info = MakeConnInfo(recorder.port());
  CIPCam_KestrionApp app;
  OutcomeWaiter callback;
  IIPCamXObject* root = nullptr;
  const int32_t index = app.Connect(&info, &callback, &root);
  EXPECT_EQ(callback.Wait(), 1);
  app.Disconnect(index);

  const auto logins = recorder.RequestsTo("/API/Web/Login");
  ASSERT_EQ(logins.size(), 2u) << "the challenge and the one answer";
  EXPECT_TRUE(logins[1].Header("Authorization").has_value());
  // Whatever the connect goes on to ask is asked once, answered once.
  std::map<std::string, int> perPath;
  for (const fixture::Request& r : recorder.Requests()) ++perPath[r.target];
  for (const auto& [path, count] : perPath) EXPECT_LE(count, 2) << path;
  EXPECT_EQ(log.Count("CKestrionCore::Login failed http"), 1u);
  EXPECT_TRUE(log.Contains("code(401)"));
}

TEST(HostileConnectionTest, ATrickledLogoutCannotHoldTheDisconnect) {
  fixture::RecorderFixture recorder;
  recorder.SetAnswer("/API/Web/Login", LoggedIn());
  fixture::Answer trickle = Reply(std::string(100000, ' '));
  trickle.trickleMs = 200;  // every byte well inside the 15 s time-out
  recorder.SetAnswer("/API/Web/Logout", trickle);

  IPCamXConnInfo info = MakeConnInfo(recorder.port());
  CIPCam_KestrionApp app;
  OutcomeWaiter callback;
  IIPCamXObject* root = nullptr;
  const int32_t index = app.Connect(&info, &callback, &root);
  ASSERT_TRUE(callback.Wait().has_value());
  const auto start = std::chrono::steady_clock::now();
  app.Disconnect(index);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);

  ASSERT_EQ(recorder.RequestsTo("/API/Web/Logout").size(), 1u);
  // The logout's own bound, not the 30 s its time-out would allow.
  EXPECT_GE(took.count(), CKestrionCore::kReleaseLogoutDeadlineMs - 50);
  EXPECT_LT(took.count(), 15000);
  std::printf("[release] trickled logout: %lld ms\n", static_cast<long long>(took.count()));
}

}  // namespace
