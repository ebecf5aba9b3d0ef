// A host's view of live video: the staged plug-in is loaded by path from a
// tree of the test's own, with the stand-in RTSP client in NorCodecLib two
// folders above it, and connected to a scripted recorder.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "conn_info_builder.h"
#include "ipcamx/exports.h"
#include "ipcamx/interfaces.h"
#include "media_host.h"
#include "recorder_fixture.h"

namespace {

namespace fs = std::filesystem;

class ConnCallback final : public IIPCamXConnCallback {
 public:
  // Stores the outcome under the lock before waking the waiter, so it may arrive on another thread
  // or even before Wait is called.
  int32_t OnConnectResult(int32_t result, int32_t, IIPCamXObject*, DeviceCapability*) override {
    std::lock_guard<std::mutex> guard(lock_);
    result_ = result;
    done_ = true;
    cond_.notify_all();
    return 0;
  }
  // The outcome, or -1 when none came in time.
  int32_t Wait() {
    // An outcome that is already there satisfies the condition at once. The guard is still held
    // when result_ is read.
    std::unique_lock<std::mutex> guard(lock_);
    return cond_.wait_for(guard, std::chrono::seconds(20), [this] { return done_; }) ? result_ : -1;
  }

 private:
  std::mutex lock_;
  std::condition_variable cond_;
  bool done_ = false;
  int32_t result_ = -1;
};

// The data is pasted in as raw JSON, so the caller passes a complete value such as {}.
fixture::Answer Reply(const std::string& data) {
  fixture::Answer a;
  a.body = R"({"result":"success","data":)" + data + "}";
  return a;
}

void ScriptRecorder(fixture::RecorderFixture& recorder) {
  fixture::Answer login = Reply("{}");
  // The login answer hands out a token and a session cookie in its headers, with an empty data
  // object.
  login.headers = {{"X-csrftoken", "tok"}, {"Set-Cookie", "sid=1; path=/"}};
  recorder.SetAnswer("/API/Web/Login", login);
  // Two channels are needed because the test streams the second one. The address given here comes
  // back byte for byte in the MAC record of the frames.
  recorder.SetAnswer("/API/Login/DeviceInfo/Get",
                     Reply(R"({"channel_num":2,"analog_channel_num":0,"talkback":"none",
                               "mac_addr":"00:1a:2b:3c:4d:5e",
                               "stream_profile":{"items":["MainStream","SubStream"]}})"));
  const std::string streams =
      R"({"channel_info":{"CH1":{"resolution":"1920x1080"},"CH2":{"resolution":"1920x1080"}}})";
  recorder.SetAnswer("/API/StreamConfig/MainStream/Get", Reply(streams));
  recorder.SetAnswer("/API/StreamConfig/SubStream/Get", Reply(streams));
  recorder.SetAnswer("/API/Login/ChannelInfo/Get",
                     Reply(R"({"channel_param":{"items":[{"connect_status":"online"},
                               {"connect_status":"online"}]}})"));
  // Requests without an answer of their own succeed with empty data, so the connection does not
  // fail on them.
  fixture::Answer fine = Reply("{}");
  recorder.SetDefaultAnswer(fine);
}

bool Mapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::stringstream all;
  all << maps.rdbuf();
  return all.str().find(path) != std::string::npos;
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs through a host's whole session: load, connect, attach, start, switch pictures on, stop,
// disconnect. The records are checked after the stop, when the host's list is complete.
TEST(VideoE2E, FramesFromTheStagedClientReachTheHostUntilTheStreamIsStopped) {
  // A host tree of the test's own: plugin/ and NorCodecLib/ side by side.
  const fs::path tree = fs::path(testing::TempDir()) / ("video-e2e-" + std::to_string(getpid()));
  // The process number keeps parallel runs apart; a tree left behind under the same number would
  // make copy_file fail.
  fs::remove_all(tree);
  fs::create_directories(tree / "plugin");
  fs::create_directories(tree / "NorCodecLib");
  // Takes along the regular files staged beside the plug-in, not just the plug-in itself;
  // subfolders are skipped.
  for (const auto& entry : fs::directory_iterator(fs::path(AURELCAST_PLUGIN).parent_path())) {
    if (entry.is_regular_file())
      fs::copy_file(entry.path(), tree / "plugin" / entry.path().filename());
  }
  // Folder and file name must be exactly these, because the plug-in works out the path from its
  // own location: from plugin/Aurelcast_1.so up to the tree and down into NorCodecLib.
  const fs::path client = tree / "NorCodecLib" / "NorRTSP_Client.so";
  fs::copy_file(MEDIA_STANDIN, client);
  const std::string callLog = (tree / "client.log").string();
  // Set before the plug-in is loaded, so that both variables are in place whenever the client
  // library looks for them.
  setenv("AURELCAST_STANDIN_LOG", callLog.c_str(), 1);
  setenv("AURELCAST_STANDIN", "interval_ms=5,gop=4,ext_every=3,expect_password=secret", 1);

  // RTLD_NOW makes an unresolved symbol fail here and not in mid-stream; RTLD_LOCAL keeps the
  // plug-in's symbols from mixing with those of the test.
  void* plugin = dlopen((tree / "plugin" / "Aurelcast_1.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(plugin, nullptr) << dlerror();
  auto connect = reinterpret_cast<IPCamXConnectFn>(dlsym(plugin, "IPCamXConnect"));
  auto disconnect = reinterpret_cast<IPCamXDisconnectFn>(dlsym(plugin, "IPCamXDisconnect"));
  ASSERT_NE(connect, nullptr);
  ASSERT_NE(disconnect, nullptr);

  fixture::RecorderFixture recorder;
  ScriptRecorder(recorder);
  // The token names channel 2, stream 1. Cameras count from 0, so it is camera 1 in the calls
  // below and ch02/1 in the address.
  IPCamXConnInfo info = MakeConnInfo(recorder.port(), "CH2_1");
  ConnCallback connCallback;
  IIPCamXObject* object = nullptr;
  const int32_t index = connect(&info, &connCallback, &object);
  // An index of 0 or more means just that the attempt was taken on; the outcome comes through the
  // callback, and the object is used after that.
  ASSERT_GE(index, 0);
  ASSERT_EQ(connCallback.Wait(), 0);
  ASSERT_NE(object, nullptr);

  MediaHost host;
  // Attached before the start, so that the first frames already have a receiver.
  object->SetCallbackCtrl(&host);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(object->m_pVideo->GetStream(1, 1, 0));
  EXPECT_TRUE(host.WaitForCount(2, 8));
  EXPECT_TRUE(host.WaitForCount(9, 2));
  // Pictures are switched on while the stream runs, and the wait below shows that they then
  // arrive.
  EXPECT_TRUE(object->m_pVideo->SetPictureOutput(1, 1, 0));
  EXPECT_TRUE(host.WaitForCount(3, 2));
  // Checked while the stream is open, as a counterpart to the check after the stop: the client
  // library stays loaded no longer than its stream.
  EXPECT_TRUE(Mapped(client.string()));
  EXPECT_TRUE(object->m_pVideo->GetStream(0, 1, 0));
  // The stop has returned, so from here on a callback counts as a fault, during the disconnect
  // too.
  host.SetClosed(true);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Start RTSP okay.\n"), std::string::npos);
  EXPECT_FALSE(Mapped(client.string()));

  const std::vector<std::string> calls = Lines(callLog);
  // The least a full run can log: CreateGSR, three options, Start at index 4, Stop and ReleaseGSR.
  ASSERT_GE(calls.size(), 7u);
  EXPECT_EQ(calls[4], "Start rtsp://127.0.0.1:554/ch02/1 admin 1 0 0 10");
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string>{"Stop", "ReleaseGSR"}));

  size_t frames = 0, keys = 0, payloads = 0, pictures = 0;
  // Four zero bytes, the six bytes of the recorder's mac_addr, and ten zero bytes, 20 in all.
  const std::vector<uint8_t> mac = {0, 0, 0, 0, 0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e,
                                    0, 0, 0, 0, 0,    0,    0,    0,    0,    0};
  for (const HostCall& c : host.Calls()) {
    if (c.position == 2) {
      ++frames;
      EXPECT_EQ(FieldAt<int32_t>(c.record, 0), 1);  // the sub stream
      EXPECT_EQ(FieldAt<int32_t>(c.record, 4), 1);  // of camera 1
      EXPECT_EQ(c.extra, mac);
      EXPECT_GT(FieldAt<uint32_t>(c.record, offsetof(VideoFrameRecord, length)), 0u);
      keys += FieldAt<uint32_t>(c.record, offsetof(VideoFrameRecord, key_frame)) != 0 ? 1 : 0;
    }
    if (c.position == 3) {
      ++pictures;
      EXPECT_EQ(FieldAt<int32_t>(c.record, 0), 1);
      EXPECT_EQ(FieldAt<int32_t>(c.record, 4), 1);
      EXPECT_EQ(FieldAt<uint32_t>(c.record, offsetof(PictureRecord, pixel_format)),
                ipcamx::kPixelFormatBGRX);
      EXPECT_EQ(FieldAt<uint32_t>(c.record, offsetof(PictureRecord, stride)), 64u);
      // With a stride of 64 bytes, 1024 bytes make 16 rows, and a row holds 16 pixels of four
      // bytes.
      EXPECT_EQ(FieldAt<uint32_t>(c.record, offsetof(PictureRecord, length)), 1024u);
    }
    if (c.position == 8 && c.status.ulType == cbInfo::kTypeExtendPayload) {
      ++payloads;
      // Together 204 bytes, the length that the status declared and the host copied.
      EXPECT_EQ(c.extra.size(), 188u + 16u);
    }
  }
  // Lower bounds, as the stream runs on until the stop. Eight frames were awaited, which at gop=4
  // hold two key frames; the other two limits follow from the waits for positions 9 and 3.
  EXPECT_GE(frames, 8u);
  EXPECT_GE(keys, 2u);
  EXPECT_GE(payloads, 2u);
  EXPECT_GE(pictures, 2u);

  // The host and the connect callback are still alive here, as the plug-in may hold pointers to
  // both until the disconnect.
  disconnect(index);
  EXPECT_EQ(host.CallsWhileClosed(), 0u);
  unsetenv("AURELCAST_STANDIN");
  unsetenv("AURELCAST_STANDIN_LOG");
  fs::remove_all(tree);
}

}  // namespace
