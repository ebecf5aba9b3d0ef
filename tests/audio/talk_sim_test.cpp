// Talk-back through the host's audio interface of a connection to the
// simulated recorder, with the linked SDK library. Named Sim* like the
// simulator's media suites: GStreamer runs in this process, and the sanitizer
// runs leave its internals out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "conn_info_builder.h"
#include "core/kestrion_core.h"
#include "debug_log_capture.h"
#include "entry/ipcam_app.h"
#include "outcome_callback.h"
#include "recorder_sim/recorder_sim.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;

class SimTalkTest : public testing::Test {
 protected:
  void SetUp() override {
    // The SDK sends a tone: test machines have no microphone.
    setenv("AURELCAST_SDK_TALK_SOURCE", "tone", 1);
    sim::RecorderOptions options;
    options.model = "nvr8-dual";
    options.modelsDir = AURELCAST_MODELS_DIR;
    recorder = std::make_unique<sim::Recorder>(options);
    recorder->Start();
  }

  IIPCamXObject* Connect(const char* token) {
    IPCamXConnInfo info = MakeConnInfo(recorder->httpPort(), token);
    std::strcpy(info.szPassword, "admin");
    IIPCamXObject* root = nullptr;
    index = app.Connect(&info, &callback, &root);
    EXPECT_GE(index, 0);
    EXPECT_EQ(callback.Wait(), 0);
    return root;
  }

  void TearDown() override {
    if (index >= 0) app.Disconnect(index);
    recorder->Stop();
  }

  // What the SDK and the session table logged, for a failure message.
  std::string SdkLines() const {
    std::string out;
    for (const std::string& line : log.Lines()) {
      if (line.find("KSSDK") != std::string::npos || line.find("2 way") != std::string::npos) {
        out += line + "\n";
      }
    }
    return out;
  }

  DebugLogCapture log;
  std::unique_ptr<sim::Recorder> recorder;
  CIPCam_KestrionApp app;
  OutcomeCallback callback;
  int32_t index = -1;
};

TEST_F(SimTalkTest, TalkStartLogsTheChannelIntoTheSdkOnTheCommandPort) {
  IIPCamXObject* root = Connect("CH1_0");
  ASSERT_NE(root, nullptr);
  ASSERT_TRUE(root->m_pAudio->EnableTalk(1, 0, 0));
  for (const char* line : {"StartAudioSending BEGIN", "StartAudioSending-1", "StartAudioSending-2",
                           "StartAudioSending-3 ", "StartAudioSending-3-3"}) {
    EXPECT_TRUE(log.Contains(line)) << line;
  }
  // The recorder listens on a port other than 80: the SDK still logs in.
  ASSERT_TRUE(
      WaitUntil([&] { return log.Contains("KSSDK connction_callback status: success ."); }));
  ASSERT_TRUE(WaitUntil([&] { return log.Contains("start 2 way"); }));
  EXPECT_FALSE(log.Contains("server not support"));  // CH1 offers half duplex talk
  ASSERT_TRUE(log.Contains("start 2 way OK")) << SdkLines();
  // The tone reaches the recorder's back channel.
  EXPECT_TRUE(WaitUntil([&] { return recorder->talkBytes("CH1") >= 800; }));
  EXPECT_EQ(recorder->talkBytes("CH2"), 0u);
  EXPECT_NE(recorder->StateJson().find("\"talk\""), std::string::npos);  // also on GET /sim/state

  // A second start on the same channel ends the first login before the next.
  const size_t stops = log.Count("StopAudioSending-1");
  const size_t logouts = log.Count("CKSSDKDll::Logout-4");
  ASSERT_TRUE(root->m_pAudio->EnableTalk(1, 0, 0));
  EXPECT_EQ(log.Count("StopAudioSending-1"), stops + 1);
  EXPECT_EQ(log.Count("CKSSDKDll::Logout-4"), logouts + 1);

  EXPECT_TRUE(root->m_pAudio->EnableTalk(0, 0, 0));
  EXPECT_EQ(log.Count("CKSSDKDll::Logout-4"), logouts + 2);
  // Stopped means no more audio: the count settles.
  uint64_t before = recorder->talkBytes("CH1");
  int settled = 0;
  for (int i = 0; i < 100 && settled < 5; ++i) {
    std::this_thread::sleep_for(40ms);
    const uint64_t now = recorder->talkBytes("CH1");
    settled = now == before ? settled + 1 : 0;
    before = now;
  }
  EXPECT_GE(settled, 5);
}

TEST_F(SimTalkTest, TwoConnectionsOfOneChannelStartingAtOnceTakeTurns) {
  IIPCamXObject* first = Connect("CH1_0");
  const int32_t firstIndex = index;
  OutcomeCallback secondCallback;
  IPCamXConnInfo info = MakeConnInfo(recorder->httpPort(), "CH1_1");
  std::strcpy(info.szPassword, "admin");
  IIPCamXObject* second = nullptr;
  const int32_t secondIndex = app.Connect(&info, &secondCallback, &second);
  ASSERT_EQ(secondCallback.Wait(), 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);

  const size_t logins = log.Count("CKSSDKDll::Login nCam(0)");
  bool started[2] = {false, false};
  std::thread a([&] { started[0] = first->m_pAudio->EnableTalk(1, 0, 0); });
  std::thread b([&] { started[1] = second->m_pAudio->EnableTalk(1, 0, 0); });
  a.join();
  b.join();
  EXPECT_TRUE(started[0]);
  EXPECT_TRUE(started[1]);
  EXPECT_EQ(log.Count("CKSSDKDll::Login nCam(0)"), logins + 2);
  // The second start ended the first one's login: one talk runs.
  EXPECT_TRUE(WaitUntil([&] { return recorder->talkBytes("CH1") > 0; }));
  EXPECT_TRUE(first->m_pAudio->EnableTalk(0, 0, 0));
  EXPECT_TRUE(second->m_pAudio->EnableTalk(0, 0, 0));
  app.Disconnect(secondIndex);
  index = firstIndex;
}

TEST_F(SimTalkTest, TalkCyclesOnFreshConnectionsLeaveNoSessionOnTheRecorder) {
  constexpr int kCycles = 30;
  for (int i = 0; i < kCycles; ++i) {
    OutcomeCallback outcome;
    IPCamXConnInfo info = MakeConnInfo(recorder->httpPort(), "CH1_0");
    std::strcpy(info.szPassword, "admin");
    IIPCamXObject* root = nullptr;
    index = app.Connect(&info, &outcome, &root);
    ASSERT_EQ(outcome.Wait(), 0) << "cycle " << i;
    ASSERT_NE(root, nullptr);
    ASSERT_TRUE(root->m_pAudio->EnableTalk(1, 0, 0));
    if (i % 2 == 0) {
      // Stopped while the library's login may still be under way, or after it.
      ASSERT_TRUE(WaitUntil([&] { return recorder->liveSessions() >= 2; })) << SdkLines();
    }
    EXPECT_TRUE(root->m_pAudio->EnableTalk(0, 0, 0));
    app.Disconnect(index);
    index = -1;
    ASSERT_EQ(recorder->liveSessions(), 0) << "cycle " << i << "\n" << SdkLines();
  }
}

TEST_F(SimTalkTest, ReleasingOneRecordersConnectionLeavesTheSameCameraOfAnotherTalking) {
  sim::RecorderOptions options;
  options.model = "nvr8-dual";
  options.modelsDir = AURELCAST_MODELS_DIR;
  sim::Recorder other(options);
  other.Start();
  IIPCamXObject* first = Connect("CH1_0");
  ASSERT_NE(first, nullptr);
  OutcomeCallback otherCallback;
  IPCamXConnInfo info = MakeConnInfo(other.httpPort(), "CH1_0");
  std::strcpy(info.szPassword, "admin");
  IIPCamXObject* second = nullptr;
  const int32_t otherIndex = app.Connect(&info, &otherCallback, &second);
  ASSERT_EQ(otherCallback.Wait(), 0);
  ASSERT_TRUE(first->m_pAudio->EnableTalk(1, 0, 0));
  ASSERT_TRUE(second->m_pAudio->EnableTalk(1, 0, 0));
  ASSERT_TRUE(WaitUntil([&] { return recorder->talkBytes("CH1") > 0; })) << SdkLines();
  ASSERT_TRUE(WaitUntil([&] { return other.talkBytes("CH1") > 0; })) << SdkLines();

  app.Disconnect(index);  // its release stops its recorder's talk
  index = -1;
  const uint64_t before = other.talkBytes("CH1");
  EXPECT_TRUE(WaitUntil([&] { return other.talkBytes("CH1") > before; })) << SdkLines();
  EXPECT_EQ(recorder->liveSessions(), 0);
  EXPECT_TRUE(second->m_pAudio->EnableTalk(0, 0, 0));
  app.Disconnect(otherIndex);
  EXPECT_EQ(other.liveSessions(), 0);
  other.Stop();
}

TEST_F(SimTalkTest, AChannelWithoutTalkIsRefusedWithoutAnSdkCall) {
  IIPCamXObject* root = Connect("CH2_0");
  ASSERT_NE(root, nullptr);
  EXPECT_FALSE(root->m_pAudio->EnableTalk(1, 0, 0));
  EXPECT_TRUE(log.Contains("StartAudioSending-1"));
  EXPECT_FALSE(log.Contains("StartAudioSending-2"));
  EXPECT_FALSE(log.Contains("CKSSDKDll::Login"));
}

}  // namespace
