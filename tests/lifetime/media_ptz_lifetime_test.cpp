// A host that disconnects from the threads that come with video and PTZ: a
// media callback, the stream-error record, a host thread stopping the stream
// meanwhile, a PTZ request the recorder holds. Against the simulator with the
// stand-in RTSP client, so the sanitizer runs instrument the whole release.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "conn_info_builder.h"
#include "core/kestrion_core.h"
#include "core/release_thread.h"
#include "debug_log_capture.h"
#include "entry/ipcam_app.h"
#include "events/ks_event_handler.h"
#include "host/nor_kestrion_video.h"
#include "ipcamx-probe/null_callback_ctrl.h"
#include "ipcamx/ptz_records.h"
#include "ipcamx/status_record.h"
#include "media/rtsp_client_loader.h"
#include "recorder_sim/recorder_sim.h"
#include "wait_until.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kPrompt = 5s;
constexpr int32_t kPtzActionKind = 3;

int ThreadCount() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return -1;
}

// The process's open files, what each one is.
std::vector<std::string> OpenFiles() {
  std::vector<std::string> files;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      char target[256] = {};
      const std::string link = std::string("/proc/self/fd/") + entry->d_name;
      const ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
      files.push_back(n > 0 ? std::string(target, static_cast<size_t>(n)) : "?");
    }
    closedir(dir);
  }
  return files;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += item + " ";
  return out;
}

bool FileHas(const std::string& path, const std::string& line) {
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) {
    if (l == line) return true;
  }
  return false;
}

// One connection of the test host with its callback-control object. Its
// actions run once, on the thread of the frame or record that triggers them.
class MediaConnection final : public IIPCamXConnCallback, public NullCallbackCtrl {
 public:
  MediaConnection(CIPCam_KestrionApp& app, const IPCamXConnInfo& info) : app_(app), info_(info) {}

  // Connects, waits for the outcome and hands over the callbacks.
  bool Connect() {
    IIPCamXObject* root = nullptr;
    const int32_t index = app_.Connect(&info_, this, &root);
    if (index < 0) return false;
    {
      std::lock_guard<std::mutex> guard(lock_);
      root_ = root;
    }
    index_ = index;
    if (!WaitUntil([this] { return result_.load() >= 0; }, 30s) || result_ != 0) return false;
    root->SetCallbackCtrl(this);
    return true;
  }
  // Each connection is disconnected once: its index may be reused afterwards.
  Clock::duration Disconnect() {
    const auto started = Clock::now();
    const int32_t index = index_.exchange(-1);
    if (index >= 0) app_.Disconnect(index);
    return Clock::now() - started;
  }
  bool Disconnected() const { return index_ < 0; }
  IIPCamXObject* Root() {
    std::lock_guard<std::mutex> guard(lock_);
    return root_;
  }
  void OnNextFrame(std::function<void()> action) {
    std::lock_guard<std::mutex> guard(lock_);
    onFrame_ = std::move(action);
  }
  void OnNextReceiveError(std::function<void()> action) {
    std::lock_guard<std::mutex> guard(lock_);
    onError_ = std::move(action);
  }
  size_t Frames() const { return frames_; }

  int32_t OnConnectResult(int32_t result, int32_t, IIPCamXObject*, DeviceCapability*) override {
    result_ = result;
    return 0;
  }
  int32_t OnVideoFrame(void*, intptr_t) override {
    ++frames_;
    Run(onFrame_);
    return 0;
  }
  int32_t OnStatus(cbInfo* status, intptr_t) override {
    if (status->ulType == cbInfo::kTypeReceiveError) Run(onError_);
    return 0;
  }

 private:
  void Run(std::function<void()>& slot) {
    std::function<void()> action;
    {
      std::lock_guard<std::mutex> guard(lock_);
      action = std::move(slot);
      slot = nullptr;
    }
    if (action) action();
  }

  CIPCam_KestrionApp& app_;
  IPCamXConnInfo info_;
  std::mutex lock_;
  IIPCamXObject* root_ = nullptr;
  std::atomic<int32_t> index_{-1};
  std::atomic<int32_t> result_{-1};
  std::atomic<size_t> frames_{0};
  std::function<void()> onFrame_;
  std::function<void()> onError_;
};

class MediaPtzLifetimeTest : public testing::Test {
 protected:
  void SetUp() override {
    standinLog_ = testing::TempDir() + "media-ptz-lifetime-standin.log";
    std::remove(standinLog_.c_str());
    setenv("AURELCAST_STANDIN_LOG", standinLog_.c_str(), 1);
    Script("interval_ms=5,gop=5");
    RtspClient::SetLibraryPathForTest(MEDIA_STANDIN);
    sim::RecorderOptions options;
    options.model = "nvr8-dual";
    options.modelsDir = AURELCAST_MODELS_DIR;
    options.sessionLimit = 64;
    recorder_ = std::make_unique<sim::Recorder>(options);
    recorder_->Start();
  }
  void TearDown() override {
    for (auto& conn : conns_) conn->Disconnect();
    release_thread::Drain();
    EXPECT_TRUE(CNorKestrionVideo::WaitForDeferredCloses(30000));
    EXPECT_EQ(CKestrionCore::LiveCores(), 0) << "every released core is freed";
    EXPECT_EQ(CKSEventHandler::ItemCount(), 0u);
    EXPECT_EQ(recorder_->liveSessions(), 0) << "every login is logged out";
    EXPECT_FALSE(log_.Contains("deadlock"));
    recorder_->Stop();
    RtspClient::SetLibraryPathForTest("");
    unsetenv("AURELCAST_STANDIN");
    unsetenv("AURELCAST_STANDIN_LOG");
    std::remove(standinLog_.c_str());
  }

  static void Script(const char* script) { setenv("AURELCAST_STANDIN", script, 1); }

  struct StressPlan {
    bool errorRecords;  // error records disconnect too (the stand-in sends them)
    bool talk;          // talk-back runs on the connections of channel 1
  };
  // Sixteen connections cycling under callback and host disconnects.
  void Stress(const StressPlan& plan);

  MediaConnection& Connected(const char* token = "CH1_0") {
    IPCamXConnInfo info = MakeConnInfo(recorder_->httpPort(), token);
    std::strcpy(info.szPassword, "admin");
    auto conn = std::make_unique<MediaConnection>(app_, info);
    EXPECT_TRUE(conn->Connect()) << token;
    std::lock_guard<std::mutex> guard(connsLock_);
    conns_.push_back(std::move(conn));
    return *conns_.back();
  }

  DebugLogCapture log_;
  std::string standinLog_;
  std::unique_ptr<sim::Recorder> recorder_;
  CIPCam_KestrionApp app_;
  std::mutex connsLock_;
  // Kept to the end: a callback may still be unwinding in one after its release.
  std::vector<std::unique_ptr<MediaConnection>> conns_;
};

// A host thread stops the stream and waits in the client's Stop for the
// callback in flight; that callback disconnects the connection (a UI stop
// and a reconnect-on-error handler firing together). Neither call may wait
// for the other, and the video object is not freed under the stop.
TEST_F(MediaPtzLifetimeTest, AStreamStoppedWhileItsCallbackDisconnectsEndsBothCalls) {
  struct Case {
    const char* name;
    const char* script;
    bool fromErrorRecord;
  };
  const Case cases[] = {
      {"frame", "interval_ms=5,gop=5", false},
      {"0xC000 record", "interval_ms=5,gop=5,error_at=3", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Script(c.script);
    std::remove(standinLog_.c_str());
    MediaConnection& conn = Connected();
    std::atomic<bool> inCallback{false};
    std::atomic<bool> disconnected{false};
    std::atomic<bool> stopped{false};
    auto action = [&] {
      inCallback = true;
      // Disconnect only once the host thread waits in Stop for this callback.
      EXPECT_TRUE(WaitUntil([&] { return FileHas(standinLog_, "Stop"); }));
      EXPECT_LT(conn.Disconnect(), kPrompt);
      disconnected = true;
    };
    if (c.fromErrorRecord) {
      conn.OnNextReceiveError(action);
    } else {
      conn.OnNextFrame(action);
    }
    IIPCamXVideo* video = conn.Root()->m_pVideo;
    ASSERT_TRUE(video->GetStream(1, 0, 0));
    std::thread host([&] {
      EXPECT_TRUE(WaitUntil([&] { return inCallback.load(); }));
      video->GetStream(0, 0, 0);
      stopped = true;
    });
    const bool ended = WaitUntil([&] { return stopped && disconnected; }, 30s);
    if (!ended) {
      // Both threads hang for good: nothing below could finish.
      host.detach();
      FAIL() << "deadlock between the stop and the disconnect";
    }
    host.join();
    release_thread::Drain();
    // A close finished on a thread of its own may still write "Stop" to the
    // stand-in's log: in the next case it would pass for the host's stop.
    EXPECT_TRUE(CNorKestrionVideo::WaitForDeferredCloses(30000));
    EXPECT_EQ(CKestrionCore::LiveCores(), 0);
  }
}

// A stream whose error record disconnects it runs on the library's thread;
// another connection's streams start and stop meanwhile.
TEST_F(MediaPtzLifetimeTest, ADisconnectFromAnErrorRecordHoldsUpNoOtherStream) {
  Script("interval_ms=5,gop=5,error_at=2");
  MediaConnection& failing = Connected("CH1_0");
  std::atomic<bool> disconnected{false};
  failing.OnNextReceiveError([&] {
    EXPECT_LT(failing.Disconnect(), kPrompt);
    disconnected = true;
  });
  ASSERT_TRUE(failing.Root()->m_pVideo->GetStream(1, 0, 0));
  ASSERT_TRUE(WaitUntil([&] { return disconnected.load(); }));
  Script("interval_ms=5,gop=5");
  MediaConnection& other = Connected("CH2_0");
  for (int i = 0; i < 3; ++i) {
    const size_t before = other.Frames();
    ASSERT_TRUE(other.Root()->m_pVideo->GetStream(1, 1, 0));
    EXPECT_TRUE(WaitUntil([&] { return other.Frames() > before; }));
    const auto started = Clock::now();
    other.Root()->m_pVideo->GetStream(0, 1, 0);
    EXPECT_LT(Clock::now() - started, kPrompt);
  }
}

// The recorder holds a PTZ command with more queued behind it: the release
// cuts it at once instead of waiting out the PTZ worker's 45 s bound, from a
// host thread and from inside a status record.
TEST_F(MediaPtzLifetimeTest, AStalledPtzRequestDoesNotHoldTheRelease) {
  for (const bool fromCallback : {false, true}) {
    SCOPED_TRACE(fromCallback ? "from a frame callback" : "from a host thread");
    sim::Fault stall;
    stall.path = "/API/PreviewChannel/PTZ/Control";
    stall.stall = true;
    stall.times = 1;  // used up once the request it holds has come
    recorder_->AddFault(stall);
    recorder_->ClearRequestLog();
    MediaConnection& conn = Connected();
    IIPCamXPTZ* ptz = conn.Root()->m_pPTZ;
    const PTZAction actions[] = {{0, 4, 0}, {0, 5, 0}, {0, 2, 0}, {0, 0, 0}};
    for (const PTZAction& a : actions) EXPECT_TRUE(ptz->PTZCommand(0, &a, kPtzActionKind, 0));
    ASSERT_TRUE(WaitUntil([&] { return !recorder_->FaultPending(stall.path); }));
    if (fromCallback) {
      std::atomic<bool> done{false};
      Clock::duration took{};
      conn.OnNextFrame([&] {
        took = conn.Disconnect();
        done = true;
      });
      ASSERT_TRUE(conn.Root()->m_pVideo->GetStream(1, 0, 0));
      ASSERT_TRUE(WaitUntil([&] { return done.load(); }));
      EXPECT_LT(took, kPrompt);
      // The release thread cuts the request too.
      EXPECT_TRUE(WaitUntil([] { return CKestrionCore::LiveCores() == 0; }, kPrompt));
    } else {
      EXPECT_LT(conn.Disconnect(), kPrompt);
    }
    release_thread::Drain();
    recorder_->ClearFaults();
    auto sent = [&] {
      size_t n = 0;
      for (const sim::LoggedRequest& r : recorder_->requestLog()) n += r.path == stall.path;
      return n;
    };
    // The held request is logged once the simulator lets it go.
    EXPECT_TRUE(WaitUntil([&] { return sent() > 0; }));
    EXPECT_EQ(sent(), 1u) << "the actions queued behind the held one are dropped";
  }
}

// Sixteen connections with video and PTZ; host threads stop and start their
// streams while frame callbacks (and error records) disconnect connections
// and the host connects them again. A fixed number of cycles, with a bound
// far beyond them against a hang; nothing is left afterwards.
void MediaPtzLifetimeTest::Stress(const StressPlan& plan) {
  constexpr int kSlots = 16;
  constexpr int kCyclesPerSlot = 4;
  constexpr auto kBound = 240s;
  release_thread::Drain();
  const int threadsBefore = ThreadCount();
  const size_t filesBefore = OpenFiles().size();
  const auto deadline = Clock::now() + kBound;
  std::atomic<int> cycles{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> drivers;
  for (int slot = 0; slot < kSlots; ++slot) {
    drivers.emplace_back([&, slot] {
      std::mt19937 random(static_cast<uint32_t>(slot) * 7919u + 1u);
      const std::string token =
          "CH" + std::to_string(slot % 8 + 1) + "_" + std::to_string(slot / 8);
      for (int cycle = 0; cycle < kCyclesPerSlot && Clock::now() < deadline; ++cycle) {
        IPCamXConnInfo info = MakeConnInfo(recorder_->httpPort(), token.c_str());
        std::strcpy(info.szPassword, "admin");
        auto owned = std::make_unique<MediaConnection>(app_, info);
        MediaConnection& conn = *owned;
        {
          std::lock_guard<std::mutex> guard(connsLock_);
          conns_.push_back(std::move(owned));
        }
        if (!conn.Connect()) {
          ++failures;
          conn.Disconnect();
          continue;
        }
        const int camera = slot % 8;
        IIPCamXObject* root = conn.Root();
        const PTZAction move{0, static_cast<int8_t>(random() % 2 == 0 ? 4 : 5), 0};
        root->m_pPTZ->PTZCommand(0, &move, kPtzActionKind, 0);
        const bool talk = plan.talk && camera == 0;
        if (talk) root->m_pAudio->EnableTalk(1, 0, 0);
        int how = static_cast<int>(random() % 3);
        if (how == 1 && !plan.errorRecords) how = 0;
        if (how == 2) {
          // Stops and starts from the host thread, then its disconnect.
          for (int round = 0; round < 3; ++round) {
            const size_t before = conn.Frames();
            root->m_pVideo->GetStream(1, camera, 0);
            WaitUntil([&] { return conn.Frames() > before; }, 2s);
            root->m_pVideo->GetStream(0, camera, 0);
          }
          root->m_pVideo->GetStream(1, camera, 0);
          if (talk && random() % 2 == 0) root->m_pAudio->EnableTalk(0, 0, 0);
        } else {
          // A callback disconnects; once armed the host leaves the connection
          // alone, as a host does once it has let it go.
          std::atomic<bool> done{false};
          auto action = [&conn, &done] {
            conn.Disconnect();
            done = true;
          };
          if (how == 0) conn.OnNextFrame(action);
          if (how == 1) conn.OnNextReceiveError(action);
          root->m_pVideo->GetStream(1, camera, 0);
          if (!WaitUntil([&] { return done.load(); }, 20s)) ++failures;
        }
        conn.Disconnect();
        ++cycles;
      }
    });
  }
  for (std::thread& t : drivers) t.join();
  release_thread::Drain();
  EXPECT_TRUE(CNorKestrionVideo::WaitForDeferredCloses(30000));
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(cycles.load(), kSlots * kCyclesPerSlot);
  EXPECT_EQ(CKestrionCore::LiveCores(), 0);
  EXPECT_EQ(recorder_->liveSessions(), 0);
  // Threads and files that end on their own may still be unwinding.
  EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; }, 20s))
      << ThreadCount() << " threads, " << threadsBefore << " before";
  // The HTTP layer keeps up to 16 idle transfer handles for later requests,
  // each with its wake-up socket pair; a leak per cycle exceeds that.
  constexpr size_t kIdleHandleFiles = 2 * 16;
  EXPECT_TRUE(WaitUntil([&] { return OpenFiles().size() <= filesBefore + kIdleHandleFiles; }, 20s))
      << Joined(OpenFiles()) << "; " << filesBefore << " before";
}

TEST_F(MediaPtzLifetimeTest, SixteenConnectionsCyclingUnderCallbackDisconnectsLeaveNothingLive) {
  Script("interval_ms=5,gop=5,error_at=40");
  Stress({true, false});
}

#ifdef RTSP_CLIENT_LIBRARY
// The same with the real RTSP client and talk-back (GStreamer in this
// process: Sim*, outside the sanitizer runs), ending with no RTSP session
// on the simulator.
class SimMediaLifetimeTest : public MediaPtzLifetimeTest {
 protected:
  void SetUp() override {
    MediaPtzLifetimeTest::SetUp();
    setenv("AURELCAST_SDK_TALK_SOURCE", "tone", 1);
    RtspClient::SetLibraryPathForTest(RTSP_CLIENT_LIBRARY);
    // The library's and GLib's threads that stay for the process once a
    // first stream and talk have run are started before the counts.
    MediaConnection& warm = Connected();
    const size_t before = warm.Frames();
    warm.Root()->m_pVideo->GetStream(1, 0, 0);
    EXPECT_TRUE(WaitUntil([&] { return warm.Frames() > before; }));
    warm.Root()->m_pAudio->EnableTalk(1, 0, 0);
    EXPECT_TRUE(WaitUntil([&] { return recorder_->talkBytes("CH1") > 0; }));
    warm.Disconnect();
    release_thread::Drain();
  }
  void TearDown() override {
    unsetenv("AURELCAST_SDK_TALK_SOURCE");
    MediaPtzLifetimeTest::TearDown();
  }
};

TEST_F(SimMediaLifetimeTest, SixteenConnectionsWithLiveStreamsAndTalkLeaveNothingLive) {
  Stress({false, true});
  EXPECT_TRUE(WaitUntil([&] { return recorder_->liveStreams() == 0; }))
      << recorder_->liveStreams() << " RTSP streams left on the recorder";
}
#endif

}  // namespace
