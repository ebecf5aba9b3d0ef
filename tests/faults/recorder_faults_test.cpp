// Recorder faults end to end: the staged plug-in in a test host against the
// simulator's fault injection. Every scenario checks the host's outcome, the
// plug-in's log, that every thread of the connection ended and that nothing
// stayed logged in; release times are printed for the fault table, the
// test only holds them to the release bound.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "conn_info_builder.h"
#include "host_callbacks.h"
#include "ipcamx-probe/null_callback_ctrl.h"
#include "ipcamx/interfaces.h"
#include "ipcamx/status_record.h"
#include "recorder_sim/recorder_sim.h"
#include "staged_host.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;
using staged_host::LogWindow;

constexpr uint32_t kOutcomeWaitMs = 20000;
constexpr long kReleaseBoundMs = 30000;  // the worker's stop bound; others are shorter
constexpr char kEventPath[] = "/API/Event/Check";

// Counts the status records the host receives, by type.
class StatusCounter final : public NullCallbackCtrl {
 public:
  int32_t OnStatus(cbInfo* status, intptr_t) override {
    std::lock_guard<std::mutex> guard(lock_);
    if (status->ulType == cbInfo::kTypeRecordingMap) ++passes_;
    if (status->ulType == kTypeHeartbeat) ++heartbeats_;
    arrived_.notify_all();
    return 0;
  }

  static constexpr uint32_t kTypeHeartbeat = 0x80B2;

  // Every event pass reports the recording map: a pass that succeeded.
  int Passes() {
    std::lock_guard<std::mutex> guard(lock_);
    return passes_;
  }
  int Heartbeats() {
    std::lock_guard<std::mutex> guard(lock_);
    return heartbeats_;
  }
  bool WaitForPassesAbove(int count, std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> guard(lock_);
    return arrived_.wait_for(guard, bound, [&] { return passes_ > count; });
  }

 private:
  std::mutex lock_;
  std::condition_variable arrived_;
  int passes_ = 0;
  int heartbeats_ = 0;
};

sim::Fault Failing(const std::string& path) {
  sim::Fault f;
  f.path = path;
  f.times = 1;
  return f;
}
sim::Fault WithStatus(sim::Fault f, int status, std::string body) {
  f.status = status;
  f.body = std::move(body);
  return f;
}
sim::Fault Reset(sim::Fault f) {
  f.reset = true;
  return f;
}
sim::Fault Cut(sim::Fault f, size_t bytes, bool stall = false) {
  f.cutBody = bytes;
  f.stall = stall;
  return f;
}
sim::Fault Stall(sim::Fault f) {
  f.stall = true;
  return f;
}

class RecorderFaultsTest : public testing::Test {
 protected:
  void SetUp() override {
    plugin_ = &staged_host::Plugin();
    sim::RecorderOptions options;
    options.modelsDir = AURELCAST_MODELS_DIR;
    options.eventHold = 300ms;  // polls come round quickly
    recorder_ = std::make_unique<sim::Recorder>(options);
    StartRecorder();
    baseline_ = staged_host::HostThreads();
  }
  void TearDown() override {
    recorder_->ClearFaults();
    recorder_->Stop();
  }

  void StartRecorder() {
    staged_host::RunAsSimulator([this] { recorder_->Start(); });
  }

  IPCamXConnInfo Info() const {
    IPCamXConnInfo info = MakeConnInfo(recorder_->httpPort());
    std::strcpy(info.szPassword, "admin");
    info.ulHttpTimeOut = 15000;  // the shortest the plug-in takes
    return info;
  }

  int32_t Connect() {
    IPCamXConnInfo info = Info();
    root_ = nullptr;
    const int32_t index = plugin_->connect(&info, &callback_, &root_);
    EXPECT_GE(index, 0);
    return index;
  }

  // Connects and waits for success, with the host's callback-control object set.
  int32_t Connected() {
    const int32_t index = Connect();
    const std::optional<ConnectOutcome> outcome = callback_.Wait(kOutcomeWaitMs);
    EXPECT_TRUE(outcome && outcome->result == 0);
    if (root_ != nullptr) root_->SetCallbackCtrl(&status_);
    return index;
  }

  // What every scenario owes at its end: the release within its bound, every
  // thread of the connection ended and, with the recorder there, no session
  // left but those counted in sessionsLeft. Prints the release time for the
  // table.
  void Release(int32_t index, const std::string& scenario, bool recorderThere = true,
               int sessionsLeft = 0) {
    const auto start = std::chrono::steady_clock::now();
    plugin_->disconnect(index);
    const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - start)
                                          .count());
    std::printf("[release] %s: %ld ms\n", scenario.c_str(), ms);
    EXPECT_LT(ms, kReleaseBoundMs) << scenario;
    EXPECT_TRUE(WaitUntil([&] { return staged_host::HostThreads() == baseline_; }))
        << scenario << ": " << staged_host::HostThreads() << " threads, " << baseline_
        << " before the connect";
    if (recorderThere) {
      EXPECT_EQ(recorder_->liveSessions(), sessionsLeft) << scenario;
    }
    EXPECT_FALSE(log_.Contains("deadlock")) << scenario;
  }

  bool WaitTaken(const std::string& path) {
    return WaitUntil([&] { return !recorder_->FaultPending(path); });
  }

  PluginLoader* plugin_ = nullptr;
  std::unique_ptr<sim::Recorder> recorder_;
  int baseline_ = 0;
  LogWindow log_;
  ProbeConnCallback callback_;
  StatusCounter status_;
  IIPCamXObject* root_ = nullptr;
};

// A fault in the connect sequence reaches the host once, as a failure code
// with no objects, or, for a step whose result the sequence ignores, not at
// all.
TEST_F(RecorderFaultsTest, ConnectFaultsReportTheirOutcomeOnce) {
  struct Case {
    const char* scenario;
    sim::Fault fault;
    int32_t result;
    const char* line;
  };
  const std::string login = "/API/Web/Login", device = "/API/Login/DeviceInfo/Get";
  const Case cases[] = {
      {"login 500", WithStatus(Failing(login), 500, "busy"), 1, "CKestrionCore::Login failed http"},
      {"login reset", Reset(Failing(login)), 1, "LOGIN FAILED"},
      {"login truncated", Cut(Failing(login), 4), 1, "LOGIN FAILED"},
      {"device info 500", WithStatus(Failing(device), 500, "{}"), 1,
       "http request excep error (GetDeviceInfo)"},
      {"device info garbage", WithStatus(Failing(device), 200, "<html>busy</html>"), 1,
       "CONNECT-8"},
      // The bytes that came are handed on, as the platform's HTTP layer does; they do not parse.
      {"device info truncated", Cut(Failing(device), 10), 1, "CONNECT-8"},
      {"device info reset", Reset(Failing(device)), 1, "http request excep error (GetDeviceInfo)"},
      {"channel info 500", WithStatus(Failing("/API/Login/ChannelInfo/Get"), 500, "{}"), 0,
       "http request excep error (GetChannelInfo)"},
  };
  for (const Case& c : cases) {
    LogWindow log;
    ProbeConnCallback callback;
    recorder_->AddFault(c.fault);
    IPCamXConnInfo info = Info();
    IIPCamXObject* root = nullptr;
    const int32_t index = plugin_->connect(&info, &callback, &root);
    const std::optional<ConnectOutcome> outcome = callback.Wait(kOutcomeWaitMs);
    ASSERT_TRUE(outcome) << c.scenario;
    EXPECT_EQ(outcome->result, c.result) << c.scenario;
    EXPECT_EQ(outcome->object == nullptr, c.result != 0) << c.scenario;
    EXPECT_EQ(outcome->hasCapability, c.result == 0) << c.scenario;
    if (c.result == 0) {
      EXPECT_EQ(outcome->capability.num_camera, 8) << c.scenario;
    }
    EXPECT_TRUE(WaitUntil([&] { return log.Contains(c.line); })) << c.scenario << "\n"
                                                                 << log.Text();
    Release(index, c.scenario);
    EXPECT_EQ(callback.Calls(), 1) << c.scenario;
  }
}

// A request that hangs before its answer ends with the release; the connect
// reports no success.
TEST_F(RecorderFaultsTest, StalledAnswersEndWithTheRelease) {
  for (const char* path : {"/API/Web/Login", "/API/Login/DeviceInfo/Get"}) {
    const std::string scenario = std::string(path) + " stalled";
    ProbeConnCallback callback;
    recorder_->AddFault(Stall(Failing(path)));
    IPCamXConnInfo info = Info();
    IIPCamXObject* root = nullptr;
    const int32_t index = plugin_->connect(&info, &callback, &root);
    ASSERT_TRUE(WaitTaken(path)) << scenario;
    Release(index, scenario);
    EXPECT_LE(callback.Calls(), 1) << scenario;
    if (const auto outcome = callback.Wait(0)) {
      EXPECT_NE(outcome->result, 0) << scenario;
    }
    recorder_->ClearFaults();
  }
}

// The event long-poll of a connected camera hangs before its answer: the
// release still ends it.
TEST_F(RecorderFaultsTest, AStalledEventPollEndsWithTheRelease) {
  const int32_t index = Connected();
  ASSERT_TRUE(status_.WaitForPassesAbove(0, 10s));
  recorder_->AddFault(Stall(Failing(kEventPath)));
  ASSERT_TRUE(WaitTaken(kEventPath));
  Release(index, "event poll stalled");
}

// The release closes a request whose answer stalls after part of its body.
TEST_F(RecorderFaultsTest, AnAnswerStalledMidBodyEndsWithTheRelease) {
  const std::string device = "/API/Login/DeviceInfo/Get";
  recorder_->AddFault(Cut(Failing(device), 10, true));
  const int32_t connecting = Connect();
  ASSERT_TRUE(WaitTaken(device));
  Release(connecting, "device info stalled mid-body");
  recorder_->ClearFaults();

  const int32_t index = Connected();
  ASSERT_TRUE(status_.WaitForPassesAbove(0, 10s));
  recorder_->AddFault(Cut(Failing(kEventPath), 10, true));
  ASSERT_TRUE(WaitTaken(kEventPath));
  Release(index, "event poll stalled mid-body");
}

// A failed poll costs one pass: after the pause the thread asks afresh and
// the host hears from the recorder again.
TEST_F(RecorderFaultsTest, TheEventPollRecoversFromAFailedAnswer) {
  const int32_t index = Connected();
  ASSERT_TRUE(status_.WaitForPassesAbove(0, 10s));
  struct Case {
    const char* scenario;
    sim::Fault fault;
    const char* line;
  };
  const Case cases[] = {
      {"event poll reset", Reset(Failing(kEventPath)), "http request excep error (Event Polling)"},
      {"event poll 500", WithStatus(Failing(kEventPath), 500, "{}"),
       "http request excep error (Event Polling)"},
      {"event poll garbage", WithStatus(Failing(kEventPath), 200, "{\"result\":"),
       "EventCheck parse data failed"},
      {"event poll truncated", Cut(Failing(kEventPath), 12), "EventCheck parse data failed"},
  };
  for (const Case& c : cases) {
    LogWindow log;
    recorder_->AddFault(c.fault);
    ASSERT_TRUE(WaitTaken(kEventPath)) << c.scenario;
    ASSERT_TRUE(WaitUntil([&] { return log.Contains(c.line); })) << c.scenario << "\n"
                                                                 << log.Text();
    const int before = status_.Passes();
    EXPECT_TRUE(status_.WaitForPassesAbove(before, 10s)) << c.scenario;
  }
  Release(index, "event poll faults");
}

// The recorder goes away in the middle of the connect: the connect fails,
// and once it is back a new connection succeeds.
TEST_F(RecorderFaultsTest, ARecorderStoppedMidConnectFailsItAndServesOnceBack) {
  const std::string device = "/API/Login/DeviceInfo/Get";
  recorder_->AddFault(Stall(Failing(device)));
  const int32_t index = Connect();
  ASSERT_TRUE(WaitTaken(device));
  recorder_->Stop();
  const std::optional<ConnectOutcome> outcome = callback_.Wait(kOutcomeWaitMs);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->result, 1);
  EXPECT_TRUE(log_.Contains("http request excep error (GetDeviceInfo)"));
  Release(index, "recorder stopped mid-connect", false);

  StartRecorder();
  // The first login outlives the restart: its logout found no recorder.
  const int stale = recorder_->liveSessions();
  ProbeConnCallback again;
  IPCamXConnInfo info = Info();
  IIPCamXObject* root = nullptr;
  const int32_t second = plugin_->connect(&info, &again, &root);
  const std::optional<ConnectOutcome> back = again.Wait(kOutcomeWaitMs);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->result, 0);
  Release(second, "recorder back", true, stale);
}

// A connected camera whose recorder is away for a while: the polls fail
// while it is gone and the events resume when it is back.
TEST_F(RecorderFaultsTest, EventsResumeWhenTheRecorderComesBack) {
  const int32_t index = Connected();
  ASSERT_TRUE(status_.WaitForPassesAbove(0, 10s));
  LogWindow away;
  recorder_->Stop();
  ASSERT_TRUE(WaitUntil([&] { return away.Contains("http request excep error (Event Polling)"); }));
  StartRecorder();
  const int before = status_.Passes();
  EXPECT_TRUE(status_.WaitForPassesAbove(before, 10s));
  Release(index, "recorder away and back");
}

// The recorder forgets the session after a successful login (it lapsed, or
// the recorder restarted): heartbeats and polls are refused from then on;
// the host hears no heartbeat and no event pass, and the release ends the
// connection all the same.
TEST_F(RecorderFaultsTest, ALapsedSessionIsRefusedUntilTheRelease) {
  const int32_t index = Connected();
  ASSERT_TRUE(status_.WaitForPassesAbove(0, 10s));
  ASSERT_GE(recorder_->ExpireSessions(), 1);
  LogWindow lapsed;
  ASSERT_TRUE(
      WaitUntil([&] { return lapsed.Count("http request excep error (Event Polling)") >= 2; }));
  ASSERT_NE(root_, nullptr);
  root_->m_pConnection->KeepAlive(0);
  EXPECT_TRUE(WaitUntil([&] { return lapsed.Contains("http request excep error (KeepAlive)"); }));
  EXPECT_EQ(status_.Heartbeats(), 0);
  const int passes = status_.Passes();
  Release(index, "session lapsed (401)");
  EXPECT_EQ(status_.Passes(), passes);
  EXPECT_TRUE(lapsed.Contains("http request excep error (Logout)"));
}

}  // namespace
