// A connection's stream against the stand-in RTSP client library: what the
// plug-in asks of the library, in which order, and what reaches the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/kestrion_core.h"
#include "events_test_support.h"
#include "host/nor_kestrion_audio.h"
#include "host/nor_kestrion_object.h"
#include "host/nor_kestrion_video.h"
#include "host_objects.h"
#include "ipcamx/device_capability.h"
#include "log_capture.h"
#include "media/ipcam_object_callback.h"
#include "media/rtsp_client_loader.h"
#include "media_host.h"

namespace {

// Copied into the device capability in SetUp. The frames' extra bytes must then carry these six at
// offset 4 of a zero-filled 20-byte block.
constexpr uint8_t kMac[6] = {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5};
constexpr const char* kUrl = "rtsp://127.0.0.1:554/ch01/0";

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Compares whole lines: "Stop" is counted only where it is the full line, and a "Start" line would
// have to be given with its URL and arguments.
size_t CountOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

bool Mapped(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  std::stringstream all;
  all << maps.rdbuf();
  return all.str().find(path) != std::string::npos;
}

class StreamTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
    // Parameterized tests have names like "Test/Case"; the slash would turn the log's file name
    // into a path through a folder that does not exist.
    std::replace(name.begin(), name.end(), '/', '_');
    logPath_ = testing::TempDir() + "standin-" + name + ".log";
    std::remove(logPath_.c_str());
    setenv("AURELCAST_STANDIN_LOG", logPath_.c_str(), 1);
    // The default script. A test that calls Script again replaces the whole string, so it has to
    // repeat any setting it still wants.
    Script("interval_ms=2,gop=5,expect_password=secret");
    RtspClient::SetLibraryPathForTest(MEDIA_STANDIN);
    CoreSetup setup;
    setup.withHttpClient = false;
    KSEventsTestAccess::Prepare(core, setup);
    std::copy(std::begin(kMac), std::end(kMac), core.Capability().byMacAddress);
    core.MainObject()->PublishInterfaces();
    core.MainObject()->SetCallbackCtrl(&host);
    host.Clear();
  }

  void TearDown() override {
    Video()->CloseAllStreams();
    RtspClient::SetLibraryPathForTest("");
    unsetenv("AURELCAST_STANDIN");
    unsetenv("AURELCAST_STANDIN_LOG");
    std::remove(logPath_.c_str());
  }

  static void Script(const char* script) { setenv("AURELCAST_STANDIN", script, 1); }
  CNorKestrionVideo* Video() { return core.MainObject()->Video(); }
  IIPCamXVideo* VideoInterface() { return core.MainObject()->m_pVideo; }
  IIPCamXAudio* AudioInterface() { return core.MainObject()->m_pAudio; }
  std::vector<std::string> Calls() const { return Lines(logPath_); }

  // Starts camera 0 and waits for its first frames; what went to stdout.
  std::string Start(size_t frames = 2) {
    // Googletest allows one stdout capture at a time, so Start must not be called while a test
    // holds its own.
    testing::internal::CaptureStdout();
    VideoInterface()->GetStream(1, 0, 0);
    // Frames reach the host at position 2. With 0 there is no wait, which suits starts that fail
    // and tests that only look at the calls made during the start.
    const bool arrived = frames == 0 || host.WaitForCount(2, frames);
    std::string out = testing::internal::GetCapturedStdout();
    // Checked after the capture has ended, so that a failure message is printed and does not land
    // in the returned text.
    EXPECT_TRUE(arrived);
    return out;
  }

  void Stop(int32_t camera = 0) {
    VideoInterface()->GetStream(0, camera, 0);
    // Set once the stop has returned: a callback that still arrives after this point shows up in
    // CallsWhileClosed.
    host.SetClosed(true);
  }

  MediaHost host;  // outlives the core, whose root stops the stream
  CKestrionCore core;
  std::string logPath_;
};

TEST_F(StreamTest, StartOpensOneClientAndItsFramesReachTheHostUntilTheStop) {
  // With gop=5, the six frames awaited below span two key frames. The one error record from
  // error_at=3 is counted at the end.
  Script("interval_ms=2,gop=5,ext_every=2,error_at=3,expect_password=secret");
  // The flag makes the start send option 8 with the value, seen below as "SetOption 8 77". The
  // stream parameter 5 appears in the Start line as "1 5 0 10", where other tests have "1 0 0 10".
  core.m_dwRtspOptionFlag = 1;
  core.m_dwRtspOptionValue = 77;
  Video()->SetStreamParameter(5);
  LogCapture log;
  const std::string out = Start(6);
  EXPECT_EQ(CountOf(Lines(logPath_), "CreateGSR"), 1u);
  EXPECT_NE(out.find("Start RTSP okay.\n"), std::string::npos);
  EXPECT_NE(out.find("[Cod Video] Key frame in - Tick: "), std::string::npos);
  EXPECT_TRUE(
      log.Contains(">>VARuvuzEzu<< StartVideoStreaming ProfileToken(CH1_0) "
                   "m_ipcam_index(0) RTSPUrl(rtsp://127.0.0.1:554/ch01/0)\n"));
  EXPECT_TRUE(
      log.Contains(">>NorVARUvuzEzu<< StartVideoStreaming m_ulRTSPFormat(0) "
                   "m_ulRtspPort(554) m_conn_info.wCmdPort(1)\n"));

  // A second start, a stop for another camera and a parameter change leave
  // the stream running.
  VideoInterface()->GetStream(1, 0, 0);
  EXPECT_TRUE(VideoInterface()->SetStreamOption(0, 0, 9, 0));
  VideoInterface()->GetStream(0, 2, 0);
  // Sampled after the three calls, so two frames more can only come from a stream that none of
  // them ended.
  const size_t frames = host.CountOf(2);
  EXPECT_TRUE(host.WaitForCount(2, frames + 2));
  Stop();
  EXPECT_EQ(Video()->Client(), nullptr);

  // The full list is compared, so it also proves what is absent: no second "CreateGSR" or "Start"
  // from the repeated start, and no "Stop" from the stop for camera 2. The option change is the
  // single line "SetOption 14 9".
  EXPECT_EQ(Calls(), (std::vector<std::string>{
                         "CreateGSR", "SetOption 10 1", "SetOption 2 callback", "SetOption 11 1",
                         "SetOption 8 77", std::string("Start ") + kUrl + " admin 1 5 0 10",
                         "SetOption 14 9", "Stop", "ReleaseGSR"}));

  const auto calls = host.Calls();
  // The video-loss state of every camera comes first.
  ASSERT_GE(calls.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(calls[i].position, 8);
    EXPECT_EQ(calls[i].status.ulType, cbInfo::kTypeVideoPresent);
    EXPECT_EQ(calls[i].status.iCamNum, static_cast<int32_t>(i));
  }
  std::vector<uint8_t> mac(20, 0);
  std::copy(std::begin(kMac), std::end(kMac), mac.begin() + 4);
  size_t keys = 0, errors = 0, payloads = 0, extensions = 0;
  for (const HostCall& c : calls) {
    if (c.position == 2) {
      EXPECT_EQ(FieldAt<int32_t>(c.record, 0), 0);
      EXPECT_EQ(FieldAt<int32_t>(c.record, 4), 0);
      EXPECT_EQ(c.extra, mac);
      keys += FieldAt<uint32_t>(c.record, offsetof(VideoFrameRecord, key_frame)) != 0 ? 1 : 0;
    }
    if (c.position == 8 && c.status.ulType == cbInfo::kTypeReceiveError) ++errors;
    if (c.position == 8 && c.status.ulType == cbInfo::kTypeExtendPayload) ++payloads;
    if (c.position == 9) ++extensions;
  }
  EXPECT_GE(keys, 2u);
  EXPECT_EQ(errors, 1u);
  EXPECT_GE(payloads, 1u);
  // Each extension payload reaches the host twice, as a status record and as a call at position 9.
  // The stream has been stopped by now, so no pair can be half delivered.
  EXPECT_EQ(payloads, extensions);
  EXPECT_EQ(host.CallsWhileClosed(), 0u);
}

// One start and the log lines it must produce, from the first option up to and including "Start".
// The leading "CreateGSR" is left out.
struct OptionCase {
  const char* name;
  uint16_t cameras;
  uint32_t optionFlag;
  std::vector<std::string> options;
};

class StreamOptionTest : public StreamTest, public testing::WithParamInterface<OptionCase> {};

TEST_P(StreamOptionTest, OptionsAtStartFollowTheRecorderAndTheHostsSetting) {
  const OptionCase& c = GetParam();
  // These values are read when the stream starts, so they have to be set before Start.
  core.Capability().num_camera = c.cameras;
  core.m_dwRtspOptionFlag = c.optionFlag;
  core.m_dwRtspOptionValue = 3;
  Start(0);
  std::vector<std::string> calls = Calls();
  ASSERT_GE(calls.size(), c.options.size() + 1);
  EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.begin() + 1 + c.options.size()),
            c.options);
}

// One camera with flag 0 gives "SetOption 11 0" and no option 8; two cameras with flag 1 give
// "SetOption 11 1" and "SetOption 8 3", the 3 being the value the test sets.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamOptionTest,
    testing::Values(OptionCase{"OneCameraNoHostOption",
                               1,
                               0,
                               {"SetOption 10 1", "SetOption 2 callback", "SetOption 11 0",
                                std::string("Start ") + kUrl + " admin 1 0 0 10"}},
                    OptionCase{
                        "SeveralCamerasWithHostOption",
                        2,
                        1,
                        {"SetOption 10 1", "SetOption 2 callback", "SetOption 11 1",
                         "SetOption 8 3", std::string("Start ") + kUrl + " admin 1 0 0 10"}}),
    [](const testing::TestParamInfo<OptionCase>& param) { return param.param.name; });

// The error must be the RtspClient constant itself, not a copy of its text: the test compares it
// with kLoadFailed by pointer.
struct LoaderCase {
  const char* name;
  std::string path;
  const char* error;
};

class StreamLoaderTest : public StreamTest, public testing::WithParamInterface<LoaderCase> {};

TEST_P(StreamLoaderTest, AFailedLoadLeavesNothingAttachedOrLoaded) {
  const LoaderCase& c = GetParam();
  RtspClient::SetLibraryPathForTest(c.path);
  LogCapture log;
  const std::string out = Start(0);
  EXPECT_TRUE(log.Contains(std::string(c.error) + "\n"));
  // A library that cannot be loaded is named with the system's reason.
  EXPECT_EQ(log.Contains("RTSP client library " + c.path + ": "),
            c.error == RtspClient::kLoadFailed);
  // Neither "okay" nor "failed" may be printed, as the attempt has to end before the library is
  // asked to start a stream.
  EXPECT_EQ(out.find("Start RTSP"), std::string::npos);
  EXPECT_EQ(Video()->Client(), nullptr);
  EXPECT_EQ(Video()->MediaCallback(), nullptr);
  // A library that did load but failed at a later step must be unloaded again.
  EXPECT_FALSE(Mapped(c.path));

  // The next start, with a library that works, opens the stream.
  RtspClient::SetLibraryPathForTest(MEDIA_STANDIN);
  Start(1);
  EXPECT_NE(Video()->Client(), nullptr);
}

// The cases fail one step later each time: the file is absent, an export is missing, the create
// call returns null.
INSTANTIATE_TEST_SUITE_P(
    Failures, StreamLoaderTest,
    testing::Values(
        LoaderCase{"NoLibrary", std::string(MEDIA_STANDIN) + ".missing", RtspClient::kLoadFailed},
        LoaderCase{"NoReleaseExport", MEDIA_STANDIN_NO_RELEASE, RtspClient::kExportsMissing},
        LoaderCase{"CreateReturnsNull", MEDIA_STANDIN_NULL_CREATE, RtspClient::kCreateFailed}),
    [](const testing::TestParamInfo<LoaderCase>& param) { return param.param.name; });

// The file name is cut off first, then the folder's name: "/opt/host/plugin/Aurelcast_1.so"
// becomes "/opt/host", and the library path is appended to that.
TEST(StreamLibraryPath, TheLibraryLiesInNorCodecLibBesideThePluginsFolder) {
  EXPECT_EQ(RtspClient::LibraryPathFor("/opt/host/plugin/Aurelcast_1.so"),
            "/opt/host/NorCodecLib/NorRTSP_Client.so");
  EXPECT_EQ(RtspClient::LibraryPathFor("/plugin/Aurelcast_1.so"), "/NorCodecLib/NorRTSP_Client.so");
  // A plug-in in the root folder: the second cut finds nothing.
  EXPECT_EQ(RtspClient::LibraryPathFor("/Aurelcast_1.so"), "NorCodecLib/NorRTSP_Client.so");
}

TEST_F(StreamTest, AnUnreadableTokenStreamsChannelOneAndAReleasedConnectionOpensNothing) {
  KSEventsTestAccess::SetProfileToken(core, "xyz");
  LogCapture log;
  Start(1);
  EXPECT_TRUE(log.Contains(">>VARuvuzEzu<< StartVideoStreaming parse cam ID failed(xyz)\n"));
  // Index 4 is the Start line, after "CreateGSR" and three options. With the host's option set it
  // would be 5.
  EXPECT_EQ(Calls()[4], std::string("Start ") + kUrl + " admin 1 0 0 10");
  Stop();

  KSEventsTestAccess::SetReleasing(core, true);
  VideoInterface()->GetStream(1, 0, 0);
  EXPECT_EQ(Video()->Client(), nullptr);
  // The one client is that of the first start; a start during the release adds none.
  EXPECT_EQ(CountOf(Calls(), "CreateGSR"), 1u);
  KSEventsTestAccess::SetReleasing(core, false);
}

TEST_F(StreamTest, AFailedStartKeepsTheClientUntilItIsClosed) {
  Script("start=fail");
  EXPECT_NE(Start(0).find("Start RTSP failed.\n"), std::string::npos);
  EXPECT_NE(Video()->Client(), nullptr);
  Start(0);
  // The second start finds the client of the failed one still attached and creates no other, so
  // the stop has exactly one to release.
  EXPECT_EQ(CountOf(Calls(), "CreateGSR"), 1u);
  Stop(0);  // the active camera kept its value, 0
  EXPECT_EQ(Video()->Client(), nullptr);
  EXPECT_EQ(CountOf(Calls(), "ReleaseGSR"), 1u);
}

TEST_F(StreamTest, PictureModeAndThePictureSwitch) {
  KSEventsTestAccess::SetPictureMode(core, 1);
  Start(1);
  EXPECT_TRUE(host.WaitForCount(3, 2));
  auto calls = Calls();
  // Five lines come from the ordinary start, "CreateGSR" to "Start"; the picture mode adds the two
  // checked next.
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[5], "PictureOn");
  EXPECT_EQ(calls[6], "SetFlag 0");

  // Another camera's switch, and switching off, do not reach the client.
  EXPECT_TRUE(VideoInterface()->SetPictureOutput(1, 2, 0));
  EXPECT_TRUE(VideoInterface()->SetPictureOutput(0, 0, 0));
  EXPECT_EQ(Calls().size(), 7u);
  // Switching off takes effect in the media callback alone, which is why the log stays at seven
  // lines.
  EXPECT_FALSE(Video()->MediaCallback()->PictureOutput());
}

TEST_F(StreamTest, AudioSwitchReachesNewAndOpenStreamsAndTheClientFlagReachesTheClient) {
  Script("interval_ms=2,audio_every=1");
  DeviceSessionTestAccess::SetAudioChannelMask(core, 1);
  // No stream yet: the connection remembers the switch and reports failure.
  EXPECT_FALSE(AudioInterface()->EnableAudio(1, 0, 0));
  Start(1);
  // Audio arrives without another EnableAudio call, so the new stream has taken over the
  // remembered switch.
  EXPECT_TRUE(host.WaitForCount(5, 1));
  for (const HostCall& c : host.Calls()) {
    if (c.position == 5) {
      EXPECT_EQ(FieldAt<int32_t>(c.record, 0), 0);
      EXPECT_EQ(FieldAt<int32_t>(c.record, 4), 0);
    }
  }
  EXPECT_TRUE(AudioInterface()->EnableAudio(0, 0, 0));
  EXPECT_EQ(Video()->MediaCallback()->AudioForwarding(), 0);

  for (int32_t type : {1, 2, 3}) EXPECT_TRUE(AudioInterface()->SetClientFlag(type, 0, 0));
  const auto calls = Calls();
  // Only the end of the log is compared, which keeps the test independent of the lines written by
  // the start.
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string>{"SetFlag 1", "SetFlag 0"}));
}

TEST_F(StreamTest, ReleaseStopsTheStreamWhateverItsCamera) {
  core.MainObject()->Video()->SetDeviceMac(kMac);
  Start(1);
  // Takes no camera, unlike the host's GetStream stop, which leaves a stream of another camera
  // running.
  core.MainObject()->StopAllStreams();  // what disconnect and release do
  host.SetClosed(true);
  EXPECT_EQ(Video()->Client(), nullptr);
  const auto calls = Calls();
  EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
            (std::vector<std::string>{"Stop", "ReleaseGSR"}));
  EXPECT_EQ(host.CallsWhileClosed(), 0u);
}

// In each round three threads race to start the same camera and two to stop it. Ten rounds must
// leave 10 creates, not 30, and 10 stops and releases, not 20.
TEST_F(StreamTest, StartsAndStopsFromSeveralThreadsKeepOneClientAndNoLateCallbacks) {
  Script("interval_ms=0,gop=3,ext_every=1");
  constexpr int kRounds = 10;
  testing::internal::CaptureStdout();
  for (int round = 0; round < kRounds; ++round) {
    host.SetClosed(false);
    std::vector<std::thread> starters;
    for (int t = 0; t < 3; ++t)
      starters.emplace_back([this] { VideoInterface()->GetStream(1, 0, 0); });
    for (std::thread& t : starters) t.join();
    EXPECT_TRUE(host.WaitForCount(2, static_cast<size_t>(round + 1)));
    std::thread stopper([this] { VideoInterface()->GetStream(0, 0, 0); });
    VideoInterface()->GetStream(0, 0, 0);
    // Both stops must have returned before the host is marked closed, since either of them may be
    // the one that ends the stream.
    stopper.join();
    host.SetClosed(true);
  }
  testing::internal::GetCapturedStdout();
  const auto calls = Calls();
  EXPECT_EQ(CountOf(calls, "CreateGSR"), static_cast<size_t>(kRounds));
  EXPECT_EQ(CountOf(calls, "Stop"), static_cast<size_t>(kRounds));
  EXPECT_EQ(CountOf(calls, "ReleaseGSR"), static_cast<size_t>(kRounds));
  EXPECT_EQ(host.CallsWhileClosed(), 0u);
}

// Frames may come before the library's Start returns; a stop asked for by
// one of them found the open still under way and was dropped: the stream
// went on after the host had stopped it.
TEST_F(StreamTest, AStopFromItsOwnCallbackBeforeItsStartReturnedIsNotLost) {
  // The third frame, on which the callback asks for the stop, is delivered while the library's
  // Start is still running.
  Script("interval_ms=2,gop=5,frames_in_start=3,expect_password=secret");
  std::atomic<int> frames{0};
  host.onFrame = [&] {
    if (++frames != 3) return;
    VideoInterface()->GetStream(0, 0, 0);
    host.SetClosed(true);
  };
  Start(0);
  // A stop made inside a callback leaves the close to be finished elsewhere, so the log and the
  // client are read only after this wait.
  ASSERT_TRUE(CNorKestrionVideo::WaitForDeferredCloses(10000));
  EXPECT_EQ(frames.load(), 3);
  EXPECT_EQ(CountOf(Calls(), "Stop"), 1u);
  EXPECT_EQ(CountOf(Calls(), "ReleaseGSR"), 1u);
  {
    // The client is read under the stream lock because the close may have run on another thread.
    std::lock_guard<std::recursive_mutex> guard(Video()->StreamLock());
    EXPECT_EQ(Video()->Client(), nullptr);
  }
  EXPECT_EQ(host.CallsWhileClosed(), 0u);
  // The function refers to the local counter, which is gone by the time TearDown closes the
  // streams.
  host.onFrame = nullptr;
}

TEST_F(StreamTest, AStopFromTheStreamsOwnCallbackThreadEndsTheStreamWithoutWaitingForItself) {
  std::atomic<int> frames{0};
  std::promise<void> stopped;
  host.onFrame = [&] {
    // Acts on exactly the third frame. That also keeps set_value to one call, as a second would
    // throw.
    if (++frames != 3) return;
    VideoInterface()->GetStream(0, 0, 0);
    host.SetClosed(true);
    stopped.set_value();
  };
  Start(0);
  // If the stop waited for the thread it runs on, the promise would stay unset; the bound turns
  // that hang into a failure.
  ASSERT_EQ(stopped.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_TRUE(CNorKestrionVideo::WaitForDeferredCloses(10000));
  EXPECT_EQ(CountOf(Calls(), "ReleaseGSR"), 1u);
  {
    std::lock_guard<std::recursive_mutex> guard(Video()->StreamLock());
    EXPECT_EQ(Video()->Client(), nullptr);
  }
  // Read after the deferred close, so a fourth frame delivered after the stop would show here.
  EXPECT_EQ(frames.load(), 3);
  EXPECT_EQ(host.CallsWhileClosed(), 0u);
  host.onFrame = nullptr;
}

}  // namespace
