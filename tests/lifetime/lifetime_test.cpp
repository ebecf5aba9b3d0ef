// A host that calls back into the plug-in from its callbacks, disconnects at
// any moment and cycles connections quickly: nothing crashes, hangs, leaks or
// stays logged in on the recorder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "conn_info_builder.h"
#include "core/kestrion_core.h"
#include "core/release_thread.h"
#include "cpu_load.h"
#include "debug_log_capture.h"
#include "entry/ipcam_app.h"
#include "events/ks_event_handler.h"
#include "ipcamx-probe/null_callback_ctrl.h"
#include "recorder_fixture.h"
#include "recorder_sim/recorder_sim.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kTypeMotion = 0x8051;
constexpr uint32_t kTypeHeartbeat = 0x80B2;
constexpr uint32_t kTypePlayback = 0xB00E;
// Far below the 30 s a release used to wait for itself or a stalled login.
constexpr auto kPrompt = 5s;

int ThreadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

// One connection of the test host, with the host's two callback objects.
class HostConnection final : public IIPCamXConnCallback, public NullCallbackCtrl {
 public:
  // What the host does on the plug-in's thread inside the connection
  // callback / a status record, at most once each.
  void OnConnected(std::function<void(int32_t result)> action) {
    std::lock_guard<std::mutex> guard(lock_);
    onConnected_ = std::move(action);
  }
  void OnFirstStatus(std::function<void(const cbInfo&)> action) {
    std::lock_guard<std::mutex> guard(lock_);
    onStatus_ = std::move(action);
  }

  HostConnection(CIPCam_KestrionApp& app, const IPCamXConnInfo& info) : app_(app), info_(info) {}

  void Connect() {
    IIPCamXObject* root = nullptr;
    const int32_t index = app_.Connect(&info_, this, &root);
    std::lock_guard<std::mutex> guard(lock_);
    root_ = root;
    index_ = index;
    changed_.notify_all();
  }
  bool WaitOutcome(std::chrono::milliseconds limit = 20s) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, limit, [this] { return result_.has_value(); });
  }
  int32_t Result() {
    std::lock_guard<std::mutex> guard(lock_);
    return result_.value_or(-1);
  }
  int32_t Index() {
    std::lock_guard<std::mutex> guard(lock_);
    return index_;
  }
  IIPCamXObject* Root() {
    std::lock_guard<std::mutex> guard(lock_);
    return root_;
  }
  // Disconnects and says how long the host's call took.
  Clock::duration Disconnect() {
    const auto started = Clock::now();
    app_.Disconnect(Index());
    return Clock::now() - started;
  }
  void HandOverCallbackCtrl() { Root()->SetCallbackCtrl(this); }
  size_t StatusCount(uint32_t type) {
    std::lock_guard<std::mutex> guard(lock_);
    size_t n = 0;
    for (uint32_t t : types_) n += t == type ? 1 : 0;
    return n;
  }

  int32_t OnConnectResult(int32_t result, int32_t, IIPCamXObject*, DeviceCapability*) override {
    std::function<void(int32_t)> action;
    {
      std::unique_lock<std::mutex> guard(lock_);
      result_ = result;
      changed_.notify_all();
      action = std::move(onConnected_);
      onConnected_ = nullptr;
      // The callback may come before IPCamXConnect has returned the index.
      if (action) changed_.wait_for(guard, 5s, [this] { return index_ >= 0; });
    }
    if (action) action(result);
    return 0;
  }
  int32_t OnStatus(cbInfo* status, intptr_t) override {
    std::function<void(const cbInfo&)> action;
    {
      std::lock_guard<std::mutex> guard(lock_);
      types_.push_back(status->ulType);
      action = std::move(onStatus_);
      onStatus_ = nullptr;
    }
    if (action) action(*status);
    return 0;
  }

 private:
  CIPCam_KestrionApp& app_;
  IPCamXConnInfo info_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::optional<int32_t> result_;
  int32_t index_ = -1;
  IIPCamXObject* root_ = nullptr;
  std::vector<uint32_t> types_;
  std::function<void(int32_t)> onConnected_;
  std::function<void(const cbInfo&)> onStatus_;
};

// What a client whose response buffer could not be allocated does.
TEST(ClientWithoutBuffer, FailsItsRequestsInsteadOfWritingThroughNull) {
  fixture::RecorderFixture recorder;
  fixture::Answer ok;
  ok.body = R"({"result":"success"})";
  recorder.SetAnswer("/API/Login/Range", ok);
  CKSHttpClient client(0);
  ASSERT_TRUE(client.Init(L"127.0.0.1", recorder.port(), L"admin", L"secret"));
  client.Release();  // frees the buffer, as a failed allocation leaves it
  EXPECT_FALSE(client.CreateRequest(L"/API/Login/Range", 1, "", L"", 1));
  EXPECT_TRUE(client.ResponseBody().empty());
}

// A release stuck on a stalled recorder (its logout waits for the time-out)
// must not hold up the releases queued behind it, and Drain still waits for
// every job queued before it.
TEST(ReleaseThread, ALongJobDoesNotHoldUpTheJobsQueuedBehindIt) {
  std::mutex lock;
  std::condition_variable changed;
  bool letGo = false;
  int finished = 0;
  release_thread::Queue([&] {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait_for(guard, 20s, [&] { return letGo; });
    ++finished;
  });
  for (int i = 0; i < 3; ++i) {
    release_thread::Queue([&] {
      std::lock_guard<std::mutex> guard(lock);
      ++finished;
      changed.notify_all();
    });
  }
  {
    std::unique_lock<std::mutex> guard(lock);
    EXPECT_TRUE(changed.wait_for(guard, 10s, [&] { return finished == 3; }));
    letGo = true;
    changed.notify_all();
  }
  release_thread::Drain();
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(finished, 4);
}

class LifetimeTest : public testing::Test {
 protected:
  void SetUp() override {
    sim::RecorderOptions options;
    options.model = "nvr8-dual";
    options.modelsDir = AURELCAST_MODELS_DIR;
    recorder_ = std::make_unique<sim::Recorder>(options);
    recorder_->Start();
  }
  void TearDown() override {
    release_thread::Drain();
    EXPECT_EQ(CKestrionCore::LiveCores(), 0) << "every released core is freed";
    EXPECT_EQ(CKSEventHandler::ItemCount(), 0u);
  }

  IPCamXConnInfo Info(const char* token) {
    IPCamXConnInfo info = MakeConnInfo(recorder_->httpPort(), token);
    std::strcpy(info.szPassword, "admin");
    return info;
  }
  // A connected connection that receives status records.
  std::unique_ptr<HostConnection> Connected(const char* token) {
    auto conn = std::make_unique<HostConnection>(app_, Info(token));
    conn->Connect();
    EXPECT_TRUE(conn->WaitOutcome());
    EXPECT_EQ(conn->Result(), 0) << token;
    conn->HandOverCallbackCtrl();
    return conn;
  }
  bool Motion(const char* channel, bool on) {
    sim::ChannelChange change;
    change.motion = on;
    return recorder_->SetChannelState(channel, change);
  }

  DebugLogCapture log_;
  std::unique_ptr<sim::Recorder> recorder_;
  CIPCam_KestrionApp app_;
};

TEST_F(LifetimeTest, DisconnectFromInsideAStatusRecordReturnsAtOnceAndSparesTheOthers) {
  for (const bool withNeighbour : {true, false}) {
    auto own = Connected("CH1_0");
    std::unique_ptr<HostConnection> neighbour = withNeighbour ? Connected("CH1_1") : nullptr;
    std::atomic<bool> done{false};
    Clock::duration took{};
    own->OnFirstStatus([&](const cbInfo&) {
      took = own->Disconnect();
      done = true;
    });
    ASSERT_TRUE(Motion("CH1", true));
    ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
    EXPECT_LT(took, kPrompt);
    release_thread::Drain();
    EXPECT_EQ(CKestrionCore::LiveCores(), withNeighbour ? 1 : 0);

    if (withNeighbour) {
      // The event thread goes on serving the connection that stays.
      const size_t before = neighbour->StatusCount(kTypeMotion);
      ASSERT_TRUE(Motion("CH1", false));
      EXPECT_TRUE(WaitUntil([&] { return neighbour->StatusCount(kTypeMotion) > before; }));
      neighbour->Disconnect();
    } else {
      // Nothing is left waiting on the handler: the next connection registers.
      ASSERT_TRUE(Motion("CH1", false));
      auto next = Connected("CH2_0");
      EXPECT_TRUE(WaitUntil([&] { return CKSEventHandler::ItemCount() == 1; }, kPrompt));
      next->Disconnect();
    }
  }
}

TEST_F(LifetimeTest, CallsIntoThePluginFromAStatusRecordDoNotWaitForTheEventThread) {
  auto own = Connected("CH1_0");
  auto other = Connected("CH1_1");
  std::unique_ptr<HostConnection> late;
  std::atomic<bool> done{false};
  std::atomic<bool> lateRegistered{false};
  own->OnFirstStatus([&](const cbInfo&) {
    // Another connection's operation, and a new connection whose
    // registration needs the event handler, both from inside the report.
    other->HandOverCallbackCtrl();
    late = std::make_unique<HostConnection>(app_, Info("CH2_0"));
    late->Connect();
    lateRegistered = WaitUntil(
        [&] { return log_.Contains("Connect AF AddConnection======= token(CH2_0)"); }, kPrompt);
    done = true;
  });
  ASSERT_TRUE(Motion("CH1", true));
  ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
  EXPECT_TRUE(lateRegistered);
  EXPECT_EQ(late->Result(), 0);
  for (HostConnection* c : {own.get(), other.get(), late.get()})
    EXPECT_LT(c->Disconnect(), kPrompt);
}

TEST_F(LifetimeTest, ReleaseDoesNotWaitForACallbackAboutAnotherConnection) {
  // A host whose callback waits for its own thread, which is disconnecting
  // another connection of the same recorder.
  auto reported = Connected("CH1_0");
  auto other = Connected("CH1_1");
  std::atomic<bool> done{false};
  std::atomic<bool> returned{false};
  bool returnedDuringCallback = false;
  std::thread disconnecting;
  reported->OnFirstStatus([&](const cbInfo&) {
    disconnecting = std::thread([&] {
      other->Disconnect();
      returned = true;
    });
    returnedDuringCallback = WaitUntil([&] { return returned.load(); }, kPrompt);
    done = true;
  });
  ASSERT_TRUE(Motion("CH1", true));
  ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
  disconnecting.join();
  EXPECT_TRUE(returnedDuringCallback) << "the other connection's release waited for this callback";
  reported->Disconnect();
}

TEST_F(LifetimeTest, StoppingAnEventThreadInsideACallbackLeavesTheHandlerFree) {
  sim::RecorderOptions options;
  options.modelsDir = AURELCAST_MODELS_DIR;
  sim::Recorder second(options);
  second.Start();
  IPCamXConnInfo info = MakeConnInfo(second.httpPort());
  std::strcpy(info.szPassword, "admin");
  auto elsewhere = std::make_unique<HostConnection>(app_, info);
  elsewhere->Connect();
  ASSERT_TRUE(elsewhere->WaitOutcome());

  // The last connection of a recorder goes from another host thread while
  // its event thread is inside a callback that calls into another recorder's
  // connection.
  auto last = Connected("CH1_0");
  std::thread disconnecting;
  std::atomic<bool> done{false};
  Clock::duration took{};
  last->OnFirstStatus([&](const cbInfo&) {
    disconnecting = std::thread([&] { last->Disconnect(); });
    if (WaitUntil([&] { return log_.Contains("B4 CKSEventHandler::DestroyEventThread"); },
                  kPrompt)) {
      const auto started = Clock::now();
      elsewhere->HandOverCallbackCtrl();
      took = Clock::now() - started;
    }
    done = true;
  });
  ASSERT_TRUE(Motion("CH1", true));
  ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
  disconnecting.join();
  EXPECT_LT(took, kPrompt);
  EXPECT_NE(took, Clock::duration{}) << "the release reached the event thread's stop";
  elsewhere->Disconnect();
}

TEST_F(LifetimeTest, DisconnectFromTheStatusRecordsOfItsOwnCallbackHandover) {
  auto own = Connected("CH1_0");
  auto handover = Connected("CH1_1");  // not the event core: it gets the forced records
  std::atomic<bool> done{false};
  handover->OnFirstStatus([&](const cbInfo&) {
    handover->Disconnect();
    done = true;
  });
  handover->HandOverCallbackCtrl();
  EXPECT_TRUE(done);
  release_thread::Drain();
  EXPECT_EQ(CKestrionCore::LiveCores(), 1);
  own->Disconnect();
}

TEST_F(LifetimeTest, DisconnectDuringAStalledLoginReturnsPromptlyAndFreesTheCore) {
  for (const bool requestArrived : {false, false, false, true}) {
    fixture::RecorderFixture stalled;
    fixture::Answer stall;
    stall.mode = fixture::Answer::Mode::kNoAnswer;
    stalled.SetAnswer("/API/Web/Login", stall);
    HostConnection conn(app_, MakeConnInfo(stalled.port()));
    conn.Connect();
    ASSERT_GE(conn.Index(), 0);
    if (requestArrived) {
      ASSERT_TRUE(stalled.WaitForRequests(1, 20000));
    }
    EXPECT_LT(conn.Disconnect(), kPrompt) << "request arrived " << requestArrived;
    // The release thread gives the login its own time-out, then cuts it.
    EXPECT_TRUE(WaitUntil([] { return CKestrionCore::LiveCores() == 0; }, 60s));
    EXPECT_NE(conn.Result(), 0);
  }
}

TEST_F(LifetimeTest, DisconnectWhileTheRecorderAnswersTheLoginLogsThatLoginOut) {
  // Cutting this login would leave the recorder a session nobody ends; its
  // answer comes later than the 2 s a release once gave it, as on a loaded
  // machine.
  fixture::RecorderFixture slow;
  fixture::Answer login;
  login.body = R"({"result":"success"})";
  login.headers = {{"X-csrftoken", "tok"}, {"Set-Cookie", "sid=1; path=/"}};
  login.delayMs = 3000;
  slow.SetAnswer("/API/Web/Login", login);
  HostConnection conn(app_, MakeConnInfo(slow.port()));
  conn.Connect();
  ASSERT_GE(conn.Index(), 0);
  ASSERT_TRUE(slow.WaitForRequests(1, 20000));
  EXPECT_LT(conn.Disconnect(), kPrompt);
  release_thread::Drain();
  const auto logouts = slow.RequestsTo("/API/Web/Logout");
  ASSERT_EQ(logouts.size(), 1u);
  EXPECT_EQ(logouts[0].Header("X-csrftoken").value_or(""), "tok");
}

TEST_F(LifetimeTest, DisconnectWaitsForOperationsUnderWayOnOtherHostThreads) {
  fixture::RecorderFixture stalled;
  fixture::Answer login;
  login.body = R"({"result":"success"})";
  login.headers = {{"X-csrftoken", "tok"}, {"Set-Cookie", "sid=1; path=/"}};
  stalled.SetAnswer("/API/Web/Login", login);
  fixture::Answer stall;
  stall.mode = fixture::Answer::Mode::kNoAnswer;
  stalled.SetAnswer("/API/AlarmConfig/IO/Get", stall);
  HostConnection conn(app_, MakeConnInfo(stalled.port()));
  conn.Connect();
  ASSERT_TRUE(conn.WaitOutcome());

  std::atomic<bool> returned{false};
  std::thread operation([&] {
    uint32_t mask = 0;
    uint32_t out = 0;
    conn.Root()->m_pIOCtrl->GetEnabled(1, &mask, &out, 0, 0);
    returned = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return !stalled.RequestsTo("/API/AlarmConfig/IO/Get").empty(); }));
  EXPECT_LT(conn.Disconnect(), kPrompt);
  EXPECT_TRUE(returned) << "the interface objects were freed under the operation";
  operation.join();
}

TEST_F(LifetimeTest, DisconnectFromTheConnectionCallbackFreesEachConnection) {
  constexpr int kWarmUp = 10;
  constexpr int kCycles = 100;
  int threadsAfterWarmUp = 0;
  for (int i = 0; i < kCycles; ++i) {
    HostConnection conn(app_, Info("CH1_0"));
    std::atomic<bool> done{false};
    conn.OnConnected([&](int32_t) {
      conn.Disconnect();
      done = true;
    });
    conn.Connect();
    ASSERT_TRUE(WaitUntil([&] { return done.load(); })) << "cycle " << i;
    release_thread::Drain();
    ASSERT_EQ(CKestrionCore::LiveCores(), 0) << "cycle " << i;
    if (i + 1 == kWarmUp) threadsAfterWarmUp = ThreadCount();
  }
  // Threads that end on their own may still be unwinding; none accumulate.
  EXPECT_LE(ThreadCount(), threadsAfterWarmUp + 2);
  EXPECT_FALSE(log_.Contains("deadlock"));
}

// Run with every core busy: a login whose answer is late is then common.
TEST_F(LifetimeTest, QuickCyclesOnALoadedMachineLeaveNoSessionLoggedIn) {
  constexpr int kCycles = 40;
  {
    CpuLoad load;
    for (int i = 0; i < kCycles; ++i) {
      HostConnection conn(app_, Info("CH1_0"));
      conn.Connect();
      ASSERT_GE(conn.Index(), 0);
      if (i % 2 == 1) {
        // Connected, and a heartbeat asked for just before the release; every
        // other time it is answered first, so the release meets the heartbeat
        // client the worker made.
        ASSERT_TRUE(conn.WaitOutcome());
        if (i % 4 == 3) conn.HandOverCallbackCtrl();
        conn.Root()->m_pConnection->KeepAlive(0);
        if (i % 4 == 3) {
          ASSERT_TRUE(WaitUntil([&] { return conn.StatusCount(kTypeHeartbeat) > 0; }));
        }
      }
      EXPECT_LT(conn.Disconnect(), kPrompt) << "cycle " << i;
    }
    release_thread::Drain();
  }
  // Every login the recorder accepted is logged out, late answers included.
  size_t accepted = 0;
  size_t loggedOut = 0;
  for (const sim::LoggedRequest& r : recorder_->requestLog()) {
    if (r.status != 200) continue;
    if (r.path == "/API/Web/Login") ++accepted;
    if (r.path == "/API/Web/Logout") ++loggedOut;
  }
  EXPECT_EQ(loggedOut, accepted);
  EXPECT_EQ(recorder_->liveSessions(), 0);
  auto ordinary = Connected("CH1_0");
  EXPECT_EQ(ordinary->Result(), 0);
  ordinary->Disconnect();
  EXPECT_EQ(recorder_->liveSessions(), 0);
}

// A host hands over its callback-control object as soon as a further
// connection of a recorder exists: the forced reports run on the host's
// thread while that connection's worker still logs in (settling the host's
// time-out, which the reports' I/O query uses) and learns the device.
TEST_F(LifetimeTest, ForcedReportsWhileAFurtherConnectionConnects) {
  auto first = Connected("CH1_0");
  ASSERT_TRUE(WaitUntil([] { return CKSEventHandler::ItemCount() == 1; }));
  for (const char* token : {"CH2_0", "CH3_1", "CH1_1"}) {
    IPCamXConnInfo info = Info(token);
    info.ulHttpTimeOut = 0;
    HostConnection further(app_, info);
    further.Connect();
    further.HandOverCallbackCtrl();
    ASSERT_TRUE(further.WaitOutcome());
    EXPECT_EQ(further.Result(), 0) << token;
    // The forced state reached the host, with the playback record last.
    EXPECT_EQ(further.StatusCount(kTypePlayback), 1u) << token;
    further.Disconnect();
  }
  first->Disconnect();
}

// Several host threads connect, hand over callbacks, re-enter and disconnect
// from every kind of callback while the recorder's events flow.
TEST_F(LifetimeTest, HostThreadsReenteringWhileEventsFlow) {
  constexpr int kThreads = 3;
  constexpr int kRounds = 6;
  // One connection first: the simulator's HTTP library sets up shared state
  // on its first requests, which the thread sanitizer cannot see guarded.
  Connected("CH1_0")->Disconnect();
  std::atomic<bool> stop{false};
  std::thread events([&] {
    bool on = true;
    while (!stop) {
      for (const char* channel : {"CH1", "CH2", "CH3"}) Motion(channel, on);
      recorder_->SetInputState(1, on);
      on = !on;
      std::this_thread::sleep_for(5ms);
    }
  });
  std::vector<std::thread> hosts;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    hosts.emplace_back([&, t] {
      const std::string token = "CH" + std::to_string(t + 1) + "_0";
      for (int round = 0; round < kRounds; ++round) {
        HostConnection conn(app_, Info(token.c_str()));
        std::atomic<bool> gone{false};
        const int kind = (round + t) % 3;
        if (kind == 0) {
          conn.OnConnected([&](int32_t) {
            conn.Disconnect();
            gone = true;
          });
        } else if (kind == 1) {
          conn.OnFirstStatus([&](const cbInfo&) {
            conn.Root()->m_pIOCtrl->ReportIOState(0, 0);
            conn.Disconnect();
            gone = true;
          });
        }
        conn.Connect();
        if (!conn.WaitOutcome()) ++failures;
        if (kind == 0) {
          if (!WaitUntil([&] { return gone.load(); })) ++failures;
          continue;
        }
        if (conn.Result() == 0) conn.HandOverCallbackCtrl();
        if (kind == 1) {
          // Events may not reach this channel in time; then the host disconnects.
          if (!WaitUntil([&] { return gone.load(); }, 2s)) conn.Disconnect();
        } else {
          conn.Disconnect();
        }
      }
    });
  }
  for (std::thread& host : hosts) host.join();
  stop = true;
  events.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
