// A live stream whose recorder stops sending while the RTSP session and its
// connection stay open: the staged plug-in and RTSP client library in a test
// host, the simulator in a child process. The host hears of the silence once,
// as a 0xC000 record after the receive time-out the plug-in gives the library
// (10 s), gets no frame while it lasts and frames again when it ends; closing
// and releasing end every thread of the connection and of the stream, inside
// the release bound and with no callback after the stop. Release times are
// printed for the fault table.
#include <glib.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "conn_info_builder.h"
#include "host_callbacks.h"
#include "ipcamx/interfaces.h"
#include "ipcamx/status_record.h"
#include "sim_control.h"
#include "simulator_process.h"
#include "staged_host.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using staged_host::LogWindow;

constexpr uint32_t kOutcomeWaitMs = 20000;
constexpr auto kReceiveTimeout = 10s;  // what the plug-in asks of the library
constexpr long kReleaseBoundMs = 30000;
constexpr char kPassword[] = "secret";
constexpr char kReceiveErrorLine[] = ">>KSIPCam<< STA_VIDEO_RECEIVE_ERROR rtsp recv error cam(0)";

// Threads that the first stream of the process starts and that serve every
// later one: the RTSP library's loop, GLib's global main context and the
// settings worker GIO starts for its proxy look-up.
const char* const kProcessThreads[] = {"rtsp-loop", "gmain", "dconf worker"};

// The threads of this process but those above, with their names.
std::vector<std::string> ConnectionThreads() {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (!std::getline(comm, name)) continue;  // ended meanwhile
    if (std::find(std::begin(kProcessThreads), std::end(kProcessThreads), name) ==
        std::end(kProcessThreads)) {
      names.push_back(name);
    }
  }
  return names;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += " " + n;
  return text;
}

long MsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The host's callback-control object for one stream: when frames and
// receive errors arrive, and every media call made after the host closed.
class StreamHost final : public IIPCamXCallbackCtrl {
 public:
  int32_t Reserved0(void*, intptr_t) override { return 0; }
  int32_t Reserved1(void*, intptr_t) override { return 0; }
  int32_t OnVideoFrame(void*, intptr_t) override {
    std::lock_guard<std::mutex> guard(lock_);
    frames_.push_back(Clock::now());
    NoteLocked();
    return 0;
  }
  int32_t OnPicture(void*, intptr_t) override { return Media(); }
  int32_t Reserved4(void*, intptr_t) override { return 0; }
  int32_t OnAudio(void*, intptr_t) override { return Media(); }
  int32_t Reserved6(void*, intptr_t) override { return 0; }
  int32_t Reserved7(void*, intptr_t) override { return 0; }
  int32_t OnStatus(cbInfo* status, intptr_t) override {
    if (status->ulType != cbInfo::kTypeReceiveError) return 0;  // event records
    std::lock_guard<std::mutex> guard(lock_);
    errors_.push_back(Clock::now());
    NoteLocked();
    return 0;
  }
  int32_t OnExtendData(int32_t, void*, intptr_t) override { return Media(); }

  bool WaitFrames(size_t count, std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, bound, [&] { return frames_.size() >= count; });
  }
  bool WaitErrors(size_t count, std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, bound, [&] { return errors_.size() >= count; });
  }
  size_t Frames() {
    std::lock_guard<std::mutex> guard(lock_);
    return frames_.size();
  }
  size_t FramesBetween(Clock::time_point from, Clock::time_point to) {
    std::lock_guard<std::mutex> guard(lock_);
    size_t n = 0;
    for (Clock::time_point t : frames_) n += t > from && t < to ? 1 : 0;
    return n;
  }
  std::vector<Clock::time_point> Errors() {
    std::lock_guard<std::mutex> guard(lock_);
    return errors_;
  }
  // From now on every media call counts as a late one.
  void Close() {
    std::lock_guard<std::mutex> guard(lock_);
    closed_ = true;
  }
  int LateCalls() {
    std::lock_guard<std::mutex> guard(lock_);
    return late_;
  }

 private:
  int32_t Media() {
    std::lock_guard<std::mutex> guard(lock_);
    NoteLocked();
    return 0;
  }
  void NoteLocked() {
    if (closed_) ++late_;
    changed_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Clock::time_point> frames_;
  std::vector<Clock::time_point> errors_;
  bool closed_ = false;
  int late_ = 0;
};

class SimRtspStall : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // GLib keeps idle threads of its shared pool for a while; here they end
    // with their task, so that a count after the release sees what still runs.
    g_thread_pool_set_max_unused_threads(0);
  }

  void SetUp() override {
    plugin_ = &staged_host::Plugin();
    SimulatorProcess::Settings settings;
    settings.program = AURELCAST_SIMULATOR;
    settings.model = RTSP_STALL_MODEL;
    settings.user = "admin";
    settings.password = kPassword;
    std::string error;
    ASSERT_TRUE(simulator_.Start(settings, error)) << error;
    baselineNames_ = ConnectionThreads();
    baseline_ = baselineNames_.size();
  }

  // POSTs a control call; true for a 200 answer.
  bool Control(const std::string& path, const std::string& body) {
    return PostSimControl(simulator_.HttpPort(), path, body) == 200;
  }
  Json::Value Get(const std::string& path) {
    Json::Value v;
    Json::Reader().parse(GetSimControl(simulator_.HttpPort(), path), v);
    return v;
  }

  // Connects to the simulator and opens the live stream of CH1 for camera
  // index 0; returns the connection's index once frames flow.
  int32_t Streaming() {
    IPCamXConnInfo info = MakeConnInfo(simulator_.HttpPort());
    IIPCamXObject* root = nullptr;
    const int32_t index = plugin_->connect(&info, &callback_, &root);
    EXPECT_GE(index, 0);
    const std::optional<ConnectOutcome> outcome = callback_.Wait(kOutcomeWaitMs);
    EXPECT_TRUE(outcome && outcome->result == 0);
    if (outcome && outcome->object != nullptr) root_ = outcome->object;
    if (root_ == nullptr) return index;
    root_->SetCallbackCtrl(&host_);
    EXPECT_TRUE(root_->m_pVideo->GetStream(1, 0, 0));
    EXPECT_TRUE(host_.WaitFrames(10, 15s)) << "frames before the stall";
    return index;
  }

  // The release within its bound, every thread of the connection and the
  // stream ended, no "deadlock" line, no login left on the recorder and no
  // media call after it. Returns the release time.
  long Release(int32_t index, const std::string& scenario) {
    const auto start = Clock::now();
    plugin_->disconnect(index);
    const long ms = MsSince(start);
    host_.Close();
    std::printf("[release] %s: %ld ms\n", scenario.c_str(), ms);
    EXPECT_LT(ms, kReleaseBoundMs) << scenario;
    EXPECT_TRUE(WaitUntil([&] { return ConnectionThreads().size() == baseline_; }))
        << scenario << ":" << Joined(ConnectionThreads())
        << "; before the connect:" << Joined(baselineNames_);
    EXPECT_EQ(Get("/sim/sessions")["live"].size(), 0u) << scenario;
    EXPECT_FALSE(log_.Contains("deadlock")) << scenario;
    EXPECT_EQ(host_.LateCalls(), 0) << scenario;
    return ms;
  }

  // Once no client plays it and no stall holds it, the recorder ends the stream.
  void ExpectNoStreamLeft() {
    EXPECT_TRUE(WaitUntil([&] { return Get("/sim/state")["live_streams"].asInt() == 0; }));
  }

  PluginLoader* plugin_ = nullptr;
  SimulatorProcess simulator_;
  size_t baseline_ = 0;
  std::vector<std::string> baselineNames_;
  LogWindow log_;
  ProbeConnCallback callback_;
  StreamHost host_;
  IIPCamXObject* root_ = nullptr;
};

TEST_F(SimRtspStall, ReportedOnceAfterTheTimeOutThenFramesAgain) {
  const int32_t index = Streaming();
  ASSERT_NE(root_, nullptr);
  const auto stalled = Clock::now();
  ASSERT_TRUE(Control("/sim/rtsp/stall", R"({"channel":"CH1"})"));

  ASSERT_TRUE(host_.WaitErrors(1, kReceiveTimeout + 10s)) << "no 0xC000 for the silence";
  const long silence = MsSince(stalled);
  std::printf("[stall] 0xC000 after %ld ms of silence\n", silence);
  // Frames already under way may still arrive; none is sent after the stall began.
  EXPECT_GE(silence,
            std::chrono::duration_cast<std::chrono::milliseconds>(kReceiveTimeout).count() - 500);
  const size_t framesAtError = host_.Frames();
  const auto resumed = Clock::now();
  ASSERT_TRUE(Control("/sim/rtsp/stall", R"({"channel":"CH1","stalled":false})"));
  EXPECT_EQ(host_.FramesBetween(stalled + 1s, resumed), 0u) << "frames during the stall";

  EXPECT_TRUE(host_.WaitFrames(framesAtError + 10, 15s)) << "no frames after the stall";
  EXPECT_EQ(host_.Errors().size(), 1u);
  EXPECT_EQ(log_.Count(kReceiveErrorLine), 1u);

  const auto closing = Clock::now();
  EXPECT_TRUE(root_->m_pVideo->GetStream(0, 0, 0));
  std::printf("[close] stream after the stall: %ld ms\n", MsSince(closing));
  host_.Close();
  Release(index, "rtsp stalled, then sending again");
  ExpectNoStreamLeft();
}

// The host gives up on a silent stream before the library does: the release
// stops it at once, without waiting out the receive time-out.
TEST_F(SimRtspStall, ADisconnectDuringTheStallIsPrompt) {
  const int32_t index = Streaming();
  ASSERT_NE(root_, nullptr);
  ASSERT_TRUE(Control("/sim/rtsp/stall", "{}"));
  ASSERT_TRUE(Get("/sim/state")["channels"]["CH1"]["rtsp_stalled"].asBool());
  const long ms = Release(index, "disconnect while rtsp stalled");
  EXPECT_LT(ms, std::chrono::duration_cast<std::chrono::milliseconds>(kReceiveTimeout).count());
  EXPECT_TRUE(host_.Errors().empty()) << "the release came first";
  EXPECT_EQ(log_.Count(kReceiveErrorLine), 0u);
  // The stalled stream is the recorder's until the stall ends.
  ASSERT_TRUE(Control("/sim/rtsp/stall", R"({"stalled":false})"));
  ExpectNoStreamLeft();
}

// After the report the library reconnects into the stall: the recorder
// answers and stays silent. The release stops that session without waiting
// for its time-out either.
TEST_F(SimRtspStall, ADisconnectWhileReconnectedIntoTheStallIsPrompt) {
  const int32_t index = Streaming();
  ASSERT_NE(root_, nullptr);
  ASSERT_TRUE(Control("/sim/rtsp/stall", R"({"channel":"CH1"})"));
  ASSERT_TRUE(host_.WaitErrors(1, kReceiveTimeout + 10s));
  // The broken session was torn down before the report; this is the new one.
  ASSERT_TRUE(WaitUntil(
      [&] { return Get("/sim/state")["channels"]["CH1"]["rtsp_sessions"].asInt() == 1; }));
  const long ms = Release(index, "disconnect while reconnected into the stall");
  EXPECT_LT(ms, std::chrono::duration_cast<std::chrono::milliseconds>(kReceiveTimeout).count());
  EXPECT_EQ(host_.Errors().size(), 1u);
  ASSERT_TRUE(Control("/sim/rtsp/stall", R"({"channel":"CH1","stalled":false})"));
  ExpectNoStreamLeft();
}

}  // namespace
