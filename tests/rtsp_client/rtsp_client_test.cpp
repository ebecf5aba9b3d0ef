// The RTSP client library against the recorder simulator: real H.264 and H.265
// streams, decoded pictures, header extensions, broken and refused streams,
// and the promise of Stop. Suites are named Sim* because GStreamer's internals
// are not ours to instrument.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

#include "recorder_sim/recorder_sim.h"
#include "rtsp_client_harness.h"

namespace {

using namespace std::chrono_literals;
using rtsptest::RecordingCallback;

constexpr char kUser[] = "admin";
constexpr char kPassword[] = "secret1";
constexpr uint32_t kGop = 10;  // of the test model's streams

sim::RecorderOptions Options(sim::AuthScheme auth) {
  sim::RecorderOptions o;
  o.model = RTSP_CLIENT_TEST_MODEL;
  o.user = kUser;
  o.password = kPassword;
  o.auth = auth;
  return o;
}

std::string Url(uint16_t port, const std::string& path) {
  return "rtsp://127.0.0.1:" + std::to_string(port) + path;
}

// One client of the library, released (and so stopped) at the end.
class Client {
 public:
  explicit Client(const rtsptest::RtspLibrary& library)
      : library_(library), client_(library.Create()) {}
  ~Client() { Release(); }
  IRtspClient* operator->() const { return client_; }

  // Gives the options as the plug-in does, then starts.
  bool Start(const std::string& url, RecordingCallback& callback,
             const std::string& password = kPassword, int32_t timeoutSeconds = 10,
             const uint32_t* hostOption = nullptr) {
    uint8_t one = 1, multi = 1;
    client_->SetOption(ipcamx::kRtspOptionEnable, &one);
    client_->SetOption(ipcamx::kRtspOptionCallback, &callback);
    client_->SetOption(ipcamx::kRtspOptionMultiCamera, &multi);
    if (hostOption != nullptr) {
      uint32_t value = *hostOption;
      client_->SetOption(ipcamx::kRtspOptionHostValue, &value);
    }
    return client_->Start(url.c_str(), kUser, password.c_str(), 1, 0, 0, &callback, timeoutSeconds);
  }

  void Release() {
    if (client_ != nullptr) library_.Release(client_);
    client_ = nullptr;
  }

 private:
  const rtsptest::RtspLibrary& library_;
  IRtspClient* client_;
};

size_t FrameCount(const RecordingCallback& c) {
  return c.frames.size();
}

class SimRtspClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(library_.loaded()) << RTSP_CLIENT_LIBRARY; }
  void StartRecorder(sim::AuthScheme auth = sim::AuthScheme::kDigest) {
    recorder_ = std::make_unique<sim::Recorder>(Options(auth));
    recorder_->Start();
  }

  rtsptest::RtspLibrary library_;
  std::unique_ptr<sim::Recorder> recorder_;
};

struct StreamCase {
  const char* name;
  sim::AuthScheme auth;
  const char* path;
  uint32_t codec;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.name;
}

class SimRtspClientStream : public SimRtspClientTest,
                            public ::testing::WithParamInterface<StreamCase> {};

// Frames arrive as whole access units with start codes, key frames at the
// simulator's GOP; pictures only after PictureOn, in BGRX, with the
// simulator's red block where it was drawn.
TEST_P(SimRtspClientStream, FramesKeyFramesAndPictures) {
  const StreamCase& c = GetParam();
  StartRecorder(c.auth);
  RecordingCallback callback;
  Client client(library_);
  ASSERT_TRUE(client.Start(Url(recorder_->rtspPort(), c.path), callback));

  // Three key frames give two whole GOPs to measure.
  ASSERT_TRUE(callback.WaitFor(
      [](const RecordingCallback& cb) {
        int keys = 0;
        for (const auto& f : cb.frames) keys += f.key != 0;
        return keys >= 3;
      },
      10s));
  client->PictureOn();
  ASSERT_TRUE(
      callback.WaitFor([](const RecordingCallback& cb) { return cb.pictureCount >= 2; }, 10s));
  client.Release();
  callback.MarkStopped();

  std::vector<uint32_t> keyAt;
  for (size_t i = 0; i < callback.frames.size(); ++i) {
    const rtsptest::FrameSeen& f = callback.frames[i];
    EXPECT_EQ(f.codec, c.codec);
    EXPECT_EQ(f.sequence, i);
    EXPECT_TRUE(f.startCode) << "frame " << i;
    if (f.width != 0) {
      EXPECT_EQ(f.width, 320u);
      EXPECT_EQ(f.height, 240u);
    }
    if (f.key != 0) keyAt.push_back(f.sequence);
  }
  ASSERT_GE(keyAt.size(), 3u);
  for (size_t i = 2; i < keyAt.size(); ++i) {
    EXPECT_EQ(keyAt[i] - keyAt[i - 1], kGop) << "key frames at " << keyAt[i - 1] << ", " << keyAt[i]
                                             << " of " << ::testing::PrintToString(keyAt);
  }

  ASSERT_FALSE(callback.pictures.empty());
  const rtsptest::PictureSeen& p = callback.pictures.back();
  ASSERT_EQ(p.width, 320u);
  ASSERT_EQ(p.height, 240u);
  ASSERT_GE(p.stride, 320u * 4);
  auto pixel = [&p](int x, int y) { return &p.bgrx[static_cast<size_t>(y) * p.stride + x * 4u]; };
  const int bx = (sim::MarkBlock::Left(320) + sim::MarkBlock::Right(320)) / 2;
  const int by = (sim::MarkBlock::Top(240) + sim::MarkBlock::Bottom(240)) / 2;
  const uint8_t* red = pixel(bx, by);
  EXPECT_GT(red[2], 200) << "R";
  EXPECT_LT(red[1], 60) << "G";
  EXPECT_LT(red[0], 60) << "B";
  // The picture is stamped with the arrival of the frame it was decoded from.
  EXPECT_TRUE(std::any_of(callback.frames.begin(), callback.frames.end(),
                          [&p](const rtsptest::FrameSeen& f) { return f.tick == p.tick; }))
      << "picture tick " << p.tick;
  const uint8_t* outside = pixel(bx, 240 - 4);  // the dark blue background below the block
  EXPECT_LT(outside[2], 100) << "R outside the block";
  EXPECT_EQ(callback.lateCalls(), 0);
}

const StreamCase kStreams[] = {
    {"H264Basic", sim::AuthScheme::kBasic, "/ch01/1", ipcamx::kCodecH264},
    {"H265Digest", sim::AuthScheme::kDigest, "/ch01/0", ipcamx::kCodecH265},
};
INSTANTIATE_TEST_SUITE_P(SimCodecs, SimRtspClientStream, ::testing::ValuesIn(kStreams),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(SimRtspClientTest, HeaderExtensionsArriveAsExtendData) {
  StartRecorder();
  sim::RtpExtension ext;
  ext.profile = 0xABAC;
  ext.data = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04};
  recorder_->SetRtpExtension(ext);
  RecordingCallback callback;
  Client client(library_);
  ASSERT_TRUE(client.Start(Url(recorder_->rtspPort(), "/ch02/1"), callback));
  ASSERT_TRUE(
      callback.WaitFor([](const RecordingCallback& cb) { return cb.extensions.size() >= 3; }, 10s));
  client.Release();
  const rtsptest::ExtensionSeen& e = callback.extensions.front();
  EXPECT_EQ(e.kind, ipcamx::kExtendKindCurrent);
  EXPECT_EQ(e.dataType, ipcamx::kExtendTypeVaRtp);
  EXPECT_EQ(e.profile, 0xABACu);
  EXPECT_EQ(e.data, ext.data);
  EXPECT_GT(e.seconds, 1700000000);
}

// Audio as received, then decoded to 16-bit PCM once SetFlag(1) asks for it.
TEST_F(SimRtspClientTest, AudioAsReceivedThenDecoded) {
  StartRecorder();
  RecordingCallback callback;
  Client client(library_);
  ASSERT_TRUE(client.Start(Url(recorder_->rtspPort(), "/ch01/1"), callback));
  ASSERT_TRUE(callback.WaitFor(
      [](const RecordingCallback& cb) { return cb.audioBlocks.size() >= 3; }, 10s));
  client->SetFlag(1);
  ASSERT_TRUE(callback.WaitFor(
      [](const RecordingCallback& cb) {
        return !cb.audioBlocks.empty() && cb.audioBlocks.back().codec == ipcamx::kAudioPcmS16LE;
      },
      10s));
  client.Release();
  const RecordingCallback::AudioSeen& raw = callback.audioBlocks.front();
  EXPECT_EQ(raw.codec, ipcamx::kAudioMuLaw);
  EXPECT_EQ(raw.sampleRate, 8000u);
  EXPECT_EQ(raw.channels, 1u);
  EXPECT_GT(raw.length, 0u);
  const RecordingCallback::AudioSeen& pcm = callback.audioBlocks.back();
  EXPECT_EQ(pcm.sampleRate, 8000u);
  EXPECT_EQ(pcm.length % 2, 0u);
  // After the switch the form does not flip back and forth.
  size_t switched = 0;
  while (callback.audioBlocks[switched].codec == ipcamx::kAudioMuLaw) ++switched;
  for (size_t i = switched; i < callback.audioBlocks.size(); ++i) {
    EXPECT_EQ(callback.audioBlocks[i].codec, ipcamx::kAudioPcmS16LE) << "block " << i;
  }
}

// A broken stream is reported once, then the client reconnects and frames
// flow again; breaking another channel changes nothing.
TEST_F(SimRtspClientTest, BrokenStreamIsReportedAndReconnected) {
  StartRecorder();
  RecordingCallback callback;
  Client client(library_);
  ASSERT_TRUE(client.Start(Url(recorder_->rtspPort(), "/ch01/1"), callback));
  ASSERT_TRUE(
      callback.WaitFor([](const RecordingCallback& cb) { return FrameCount(cb) >= 5; }, 10s));
  EXPECT_EQ(recorder_->DropRtspClients("CH2"), 0);
  EXPECT_EQ(recorder_->DropRtspClients("CH9"), -1);
  ASSERT_EQ(recorder_->DropRtspClients("CH1"), 1);
  ASSERT_TRUE(
      callback.WaitFor([](const RecordingCallback& cb) { return !cb.statuses.empty(); }, 10s));
  size_t framesAtBreak = 0;
  callback.WaitFor(
      [&](const RecordingCallback& cb) {
        framesAtBreak = FrameCount(cb);
        return true;
      },
      0s);
  ASSERT_TRUE(callback.WaitFor(
      [&](const RecordingCallback& cb) {
        if (FrameCount(cb) < framesAtBreak + 10) return false;
        for (size_t i = framesAtBreak; i < cb.frames.size(); ++i) {
          if (cb.frames[i].key != 0) return true;
        }
        return false;
      },
      10s));
  client.Release();
  EXPECT_EQ(callback.statuses, std::vector<uint32_t>{cbInfo::kTypeReceiveError});
}

// A stream that stays connected but goes silent counts as broken after the
// receive time-out: reported once, however many silent attempts follow, and
// received again when the recorder sends again. The stalled media outlives
// the client's teardown, so its reconnections are answered meanwhile.
TEST_F(SimRtspClientTest, StalledStreamIsReportedOnceAndResumes) {
  StartRecorder();
  RecordingCallback callback;
  Client client(library_);
  ASSERT_TRUE(client.Start(Url(recorder_->rtspPort(), "/ch01/1"), callback, kPassword, 1));
  ASSERT_TRUE(
      callback.WaitFor([](const RecordingCallback& cb) { return FrameCount(cb) >= 5; }, 10s));
  EXPECT_FALSE(recorder_->StallRtsp("CH9"));
  constexpr auto kStall = 3500ms;  // three receive time-outs and the back-off between them
  const auto stalled = std::chrono::steady_clock::now();
  ASSERT_TRUE(recorder_->StallRtsp("CH1", kStall));
  size_t framesAtBreak = 0;
  ASSERT_TRUE(callback.WaitFor(
      [&](const RecordingCallback& cb) {
        framesAtBreak = FrameCount(cb);
        return !cb.statuses.empty();
      },
      10s));
  EXPECT_GE(std::chrono::steady_clock::now() - stalled, 800ms) << "reported before the time-out";
  EXPECT_EQ(recorder_->liveStreams(), 1);
  ASSERT_TRUE(callback.WaitFor(
      [&](const RecordingCallback& cb) { return FrameCount(cb) >= framesAtBreak + 10; }, 15s));
  EXPECT_GE(std::chrono::steady_clock::now() - stalled, kStall) << "frames during the stall";
  client.Release();
  EXPECT_EQ(callback.statuses, std::vector<uint32_t>{cbInfo::kTypeReceiveError});
}

// Streams that never play: a wrong password, a closed port, a peer that
// accepts and stays silent. Each is reported, no frame arrives, Stop is quick.
struct RefusedCase {
  const char* name;
  enum { kWrongPassword, kClosedPort, kSilentPeer } kind;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

class SimRtspClientRefused : public SimRtspClientTest,
                             public ::testing::WithParamInterface<RefusedCase> {};

int ListeningSocket(uint16_t& port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    close(fd);
    return -1;
  }
  port = ntohs(addr.sin_port);
  return fd;
}

TEST_P(SimRtspClientRefused, ReportedWithoutFrames) {
  const RefusedCase& c = GetParam();
  std::string url;
  std::string password = kPassword;
  int fd = -1;
  if (c.kind == RefusedCase::kWrongPassword) {
    StartRecorder();
    url = Url(recorder_->rtspPort(), "/ch01/1");
    password = "wrong";
  } else {
    uint16_t port = 0;
    fd = ListeningSocket(port);
    ASSERT_GE(fd, 0);
    if (c.kind == RefusedCase::kClosedPort) {
      close(fd);
      fd = -1;
    }
    url = Url(port, "/ch01/0");
  }
  RecordingCallback callback;
  Client client(library_);
  ASSERT_TRUE(client.Start(url, callback, password, 1));
  EXPECT_TRUE(
      callback.WaitFor([](const RecordingCallback& cb) { return !cb.statuses.empty(); }, 10s));
  const auto before = std::chrono::steady_clock::now();
  client.Release();
  callback.MarkStopped();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 3s) << "Stop took too long";
  if (fd >= 0) close(fd);
  EXPECT_TRUE(callback.frames.empty());
  EXPECT_EQ(callback.statuses.front(), cbInfo::kTypeReceiveError);
  EXPECT_EQ(callback.lateCalls(), 0);
}

const RefusedCase kRefused[] = {
    {"WrongPassword", RefusedCase::kWrongPassword},
    {"ClosedPort", RefusedCase::kClosedPort},
    {"SilentPeer", RefusedCase::kSilentPeer},
};
INSTANTIATE_TEST_SUITE_P(SimStreams, SimRtspClientRefused, ::testing::ValuesIn(kRefused),
                         [](const auto& param) { return std::string(param.param.name); });

// A recorder that refuses TCP-interleaved transport is reached over UDP.
TEST_F(SimRtspClientTest, FallsBackToUdpWhenTcpIsRefused) {
  sim::RecorderOptions options = Options(sim::AuthScheme::kDigest);
  options.rtspUdpOnly = true;
  recorder_ = std::make_unique<sim::Recorder>(options);
  recorder_->Start();
  RecordingCallback callback;
  Client client(library_);
  ASSERT_TRUE(client.Start(Url(recorder_->rtspPort(), "/ch02/1"), callback));
  EXPECT_TRUE(
      callback.WaitFor([](const RecordingCallback& cb) { return FrameCount(cb) >= 5; }, 10s));
}

// UDP when the host's option asks for it.
TEST_F(SimRtspClientTest, UdpTransportOnRequest) {
  StartRecorder();
  RecordingCallback callback;
  Client client(library_);
  const uint32_t udpOnly = 1;
  ASSERT_TRUE(
      client.Start(Url(recorder_->rtspPort(), "/ch02/1"), callback, kPassword, 10, &udpOnly));
  EXPECT_TRUE(
      callback.WaitFor([](const RecordingCallback& cb) { return FrameCount(cb) >= 5; }, 10s));
}

// Stop while frames flow, right after Start, and from inside a frame
// callback: Stop returns and no callback follows.
TEST_F(SimRtspClientTest, NoCallbackAfterStop) {
  StartRecorder();
  const std::string url = Url(recorder_->rtspPort(), "/ch01/1");
  for (int round = 0; round < 3; ++round) {
    RecordingCallback callback;
    Client client(library_);
    ASSERT_TRUE(client.Start(url, callback));
    if (round > 0) {
      ASSERT_TRUE(
          callback.WaitFor([](const RecordingCallback& cb) { return FrameCount(cb) > 0; }, 10s));
      client->PictureOn();
    }
    client.Release();
    callback.MarkStopped();
    // A late callback would come from frames already in flight: give them a moment.
    callback.WaitFor([](const RecordingCallback&) { return false; }, 200ms);
    EXPECT_EQ(callback.lateCalls(), 0) << "round " << round;
  }

  RecordingCallback callback;
  Client client(library_);
  std::atomic<bool> stopped{false};
  callback.OnNextFrame([&] {
    client->Stop();
    callback.MarkStopped();
    stopped = true;
  });
  ASSERT_TRUE(client.Start(url, callback));
  ASSERT_TRUE(callback.WaitFor([&](const RecordingCallback&) { return stopped.load(); }, 10s));
  callback.WaitFor([](const RecordingCallback&) { return false; }, 200ms);
  client.Release();
  EXPECT_EQ(callback.lateCalls(), 0);
}

// Start's arguments and its one-time use; no network.
TEST(RtspClientArguments, StartRefusesWhatCannotStream) {
  rtsptest::RtspLibrary library;
  ASSERT_TRUE(library.loaded());
  RecordingCallback callback;
  struct Case {
    const char* url;
    bool withCallback;
  } cases[] = {{nullptr, true}, {"http://127.0.0.1:1/x", true}, {"rtsp://127.0.0.1:1/x", false}};
  for (const Case& c : cases) {
    IRtspClient* client = library.Create();
    ASSERT_NE(client, nullptr);
    EXPECT_FALSE(
        client->Start(c.url, kUser, kPassword, 1, 0, 0, c.withCallback ? &callback : nullptr, 10))
        << (c.url != nullptr ? c.url : "null");
    client->Stop();
    library.Release(client);
  }
}

TEST_F(SimRtspClientTest, SecondStartIsRefused) {
  RecordingCallback callback;
  Client client(library_);
  ASSERT_TRUE(client.Start("rtsp://127.0.0.1:9/never", callback, kPassword, 1));
  EXPECT_FALSE(client->Start("rtsp://127.0.0.1:9/never", kUser, kPassword, 1, 0, 0, &callback, 1));
}

}  // namespace
