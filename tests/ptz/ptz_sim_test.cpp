// PTZ through the host's interface of a connection to the simulated recorder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "conn_info_builder.h"
#include "core/kestrion_core.h"
#include "entry/ipcam_app.h"
#include "ipcamx/ptz_records.h"
#include "outcome_callback.h"
#include "recorder_sim/recorder_sim.h"

namespace {

using namespace std::chrono_literals;

// The refused command, the six accepted ones and the log are checked on a single connection, so
// the order seen in the log is the order of the PTZCommand calls.
TEST(PtzSimTest, MovesAndPresetsReachTheRecorderInOrder) {
  sim::RecorderOptions options;
  options.model = "nvr8-dual";
  options.modelsDir = AURELCAST_MODELS_DIR;
  sim::Recorder recorder(options);
  recorder.Start();

  CIPCam_KestrionApp app;
  OutcomeCallback callback;
  IPCamXConnInfo info = MakeConnInfo(recorder.httpPort(), "CH1_0");
  std::strcpy(info.szPassword, "admin");
  IIPCamXObject* root = nullptr;
  // Connect returns the connection index, while the outcome comes through the callback. The test
  // waits for outcome 0 before it uses root, and the same index closes the connection at the end.
  const int32_t index = app.Connect(&info, &callback, &root);
  ASSERT_GE(index, 0);
  ASSERT_EQ(callback.Wait(), 0);
  ASSERT_NE(root, nullptr);
  IIPCamXPTZ* ptz = root->m_pPTZ;

  PTZInfo ptzInfo{};
  EXPECT_TRUE(ptz->GetPTZInfo(&ptzInfo, 7, 0));
  EXPECT_EQ(ptzInfo.has_ptz, 1u);  // CH1 of this model has PTZ

  // The kind is the third argument of PTZCommand: 2 is refused here, 3 is accepted below. The log
  // must end with exactly six entries, so the refused call may not add one.
  const PTZAction wrongKind{0, 0, 0};
  EXPECT_FALSE(ptz->PTZCommand(0, &wrongKind, 2, 0));
  // Each action gives one log entry at its own position: {0, 4, 0} is logged as Ptz_Cmd_Right
  // Start, {0, 5, 0} as its Stop, and {0, 33, 3} as Ptz_Cmd_AddPreset with preset 3.
  const PTZAction actions[] = {{0, 4, 0}, {0, 5, 0}, {0, 33, 3}, {0, 0, 0}, {0, 2, 0}, {0, 32, 3}};
  for (const PTZAction& a : actions) EXPECT_TRUE(ptz->PTZCommand(0, &a, 3, 0));

  // Commands may arrive after PTZCommand has returned, so the log is polled for up to ten seconds.
  // On a timeout the size check below fails.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (recorder.ptzLog().size() < 6 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  const std::vector<sim::PtzCommand> log = recorder.ptzLog();
  ASSERT_EQ(log.size(), 6u);
  const char* expected[][2] = {{"Ptz_Cmd_Right", "Start"}, {"Ptz_Cmd_Right", "Stop"},
                               {"Ptz_Cmd_AddPreset", ""},  {"Ptz_Cmd_Up", "Start"},
                               {"Ptz_Cmd_Up", "Stop"},     {"Ptz_Cmd_CallPreset", ""}};
  for (size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].channel, "CH1") << i;
    EXPECT_EQ(log[i].cmd, expected[i][0]) << i;
    EXPECT_EQ(log[i].state, expected[i][1]) << i;
  }
  EXPECT_EQ(log[2].preset, 3);
  EXPECT_EQ(log[5].preset, 3);
  app.Disconnect(index);
  recorder.Stop();
}

}  // namespace
