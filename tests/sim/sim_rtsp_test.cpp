// RTSP streams checked with real clients: ffprobe, gst-launch-1.0 and a raw RTP reader.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "sim_test_support.h"

namespace {

// Puts the credentials into the address itself, which is how ffprobe receives them here; the
// password is a parameter so that a wrong one can be tried.
std::string Url(uint16_t port, const std::string& path, const std::string& password) {
  return "rtsp://" + std::string(simtest::kUser) + ":" + password +
         "@127.0.0.1:" + std::to_string(port) + path;
}

// One address form to play, with the model and authentication scheme of the recorder that serves
// it.
struct RtspCase {
  const char* name;
  const char* model;
  sim::AuthScheme auth;
  bool httpPort;  // the address names the recorder's HTTP port
  const char* path;
  const char* stream;  // ffprobe's "codec,width,height"
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RtspCase& c, std::ostream* os) {
  *os << c.name;
}

// Holds no state, because the recorder depends on the case and is built in the test body.
class SimRtspAddress : public ::testing::TestWithParam<RtspCase> {};

// Plays the address with the right password, then repeats it with a wrong one. The first run shows
// that the path is valid, so the second failure can be put down to authentication.
TEST_P(SimRtspAddress, ServesFramesBehindAuthentication) {
  const RtspCase& c = GetParam();
  sim::Recorder r(simtest::Options(c.model, c.auth));
  r.Start();
  const uint16_t port = c.httpPort ? r.httpPort() : r.rtspPort();
  const simtest::RunResult probe = simtest::Probe(Url(port, c.path, simtest::kPassword));
  EXPECT_EQ(probe.exitCode, 0) << probe.err;
  // The probe prints the frame count after the stream description. For "h264,640,360,25" the
  // search text is "h264,640,360,", and skipping the description and its comma leaves atoi at 25.
  // The trailing comma also stops a height of 360 from matching 3600.
  const size_t at = probe.out.find(std::string(c.stream) + ",");
  // Has to be fatal, since the offset below is meaningless when nothing was found.
  ASSERT_NE(at, std::string::npos) << probe.out << probe.err;
  EXPECT_GE(std::atoi(probe.out.c_str() + at + std::strlen(c.stream) + 1), 1) << "frames decoded";
  const simtest::RunResult refused = simtest::Probe(Url(port, c.path, "wrong"));
  EXPECT_NE(refused.exitCode, 0);
  EXPECT_NE(refused.err.find("401"), std::string::npos) << refused.err;
}

// Between them the cases cover path and query addresses, main and sub streams, Basic and Digest,
// both codecs, and RTSP on its own port and on the HTTP port.
const RtspCase kAddresses[] = {
    {"PathMain", "nvr8-dual", sim::AuthScheme::kBasic, false, "/ch01/0", "h264,1280,720"},
    {"PathSubDigest", "nvr8-dual", sim::AuthScheme::kDigest, false, "/ch02/1", "h264,640,360"},
    {"QuerySub", "nvr8-dual", sim::AuthScheme::kDigest, false,
     "/rtsp/streaming?channel=03&subtype=1", "h264,640,360"},
    {"QueryIpChannelOnHttpPort", "hybrid16-16", sim::AuthScheme::kDigest, true,
     "/rtsp/streaming?channel=18&subtype=0", "h264,1280,720"},
    {"PathIpChannelH265", "hybrid36-16", sim::AuthScheme::kBasic, false, "/ip02/0",
     "hevc,1280,720"},
    {"QueryH265", "nr-thd16", sim::AuthScheme::kDigest, false,
     "/rtsp/streaming?channel=01&subtype=0", "hevc,1280,720"},
    {"QueryOnHttpPort", "twmt276", sim::AuthScheme::kBasic, true,
     "/rtsp/streaming?channel=01&subtype=1", "h264,640,360"},
};

INSTANTIATE_TEST_SUITE_P(SimForms, SimRtspAddress, ::testing::ValuesIn(kAddresses),
                         [](const ::testing::TestParamInfo<RtspCase>& p) {
                           // Uses the case's name as the test name; gtest requires such names to
                           // be unique and free of spaces and punctuation.
                           return std::string(p.param.name);
                         });

class SimRtsp : public ::testing::Test {
 protected:
  // There is no SetUp here, so recorder_ is null until a test calls this with the scheme it needs.
  void Open(sim::AuthScheme auth = sim::AuthScheme::kBasic) {
    recorder_ = std::make_unique<sim::Recorder>(simtest::Options("nvr8-dual", auth));
    recorder_->Start();
  }
  std::unique_ptr<sim::Recorder> recorder_;
};

TEST_F(SimRtsp, UnknownStreamIsNotFound) {
  Open();
  // The first and last ask for a ninth channel of an eight-channel model, once in each address
  // form.
  for (const char* path : {"/ch09/0", "/ip01/0", "/rtsp/streaming?channel=09&subtype=0"}) {
    const simtest::RunResult probe =
        simtest::Probe(Url(recorder_->rtspPort(), path, simtest::kPassword));
    EXPECT_NE(probe.exitCode, 0) << path;
    // The password is correct, so the answer must be 404 and not 401.
    EXPECT_NE(probe.err.find("404"), std::string::npos) << path << ": " << probe.err;
  }
}

TEST_F(SimRtsp, GStreamerClientPlaysTheQueryForm) {
  Open(sim::AuthScheme::kDigest);
  const std::string location =
      "location=rtsp://127.0.0.1:" + std::to_string(recorder_->rtspPort()) +
      "/rtsp/streaming?channel=02&subtype=0";
  // The credentials go in as rtspsrc properties, so the client has to answer the Digest challenge
  // by itself. The identity element ends the stream after five buffers, which lets the process
  // exit with 0 instead of playing on.
  const simtest::RunResult run = simtest::Run(
      {"gst-launch-1.0", "-q", "rtspsrc", location, "user-id=" + std::string(simtest::kUser),
       "user-pw=" + std::string(simtest::kPassword), "protocols=tcp", "!", "rtph264depay", "!",
       "h264parse", "!", "identity", "eos-after=5", "!", "fakesink"},
      // A first run may build GStreamer's plug-in registry, slow on a loaded machine.
      std::chrono::seconds(90));
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
}

TEST_F(SimRtsp, HeaderExtensionBytesOnFrames) {
  Open();
  recorder_->SetRtpExtension(sim::RtpExtension{0xABAC, {1, 2, 3, 4, 5}});
  const std::optional<simtest::RtpExtensionSeen> seen =
      simtest::FirstRtpExtension(recorder_->rtspPort(), "/ch01/1", std::chrono::seconds(10));
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->profile, 0xABAC);
  // RTP counts extension data in 32-bit words, so five bytes are padded with zeros to eight.
  EXPECT_EQ(seen->data, (std::vector<uint8_t>{1, 2, 3, 4, 5, 0, 0, 0}));

  // The same through the control API, on the query form.
  ASSERT_EQ(simtest::Control(recorder_->httpPort(), "POST", "/sim/rtp_extension",
                             R"({"profile":4660,"data_hex":"deadbeef"})")
                .status,
            200);
  const std::optional<simtest::RtpExtensionSeen> again = simtest::FirstRtpExtension(
      recorder_->rtspPort(), "/rtsp/streaming?channel=02&subtype=1", std::chrono::seconds(10));
  ASSERT_TRUE(again.has_value());
  // The profile was sent in decimal because JSON has no hexadecimal numbers: 4660 is 0x1234. The
  // four data bytes fill one word, so no padding follows.
  EXPECT_EQ(again->profile, 0x1234);
  EXPECT_EQ(again->data, (std::vector<uint8_t>{0xde, 0xad, 0xbe, 0xef}));
}

TEST_F(SimRtsp, EncodesOnlyWhileAClientPlays) {
  Open();
  EXPECT_EQ(recorder_->liveStreams(), 0);
  const simtest::RunResult probe =
      simtest::Probe(Url(recorder_->rtspPort(), "/ch01/0", simtest::kPassword));
  ASSERT_EQ(probe.exitCode, 0) << probe.err;
  // The stream may end a little after the client has gone, so the count is polled for up to ten
  // seconds instead of being read once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (recorder_->liveStreams() != 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the stream outlived its client";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Measured after the count has reached zero, so that no encoding falls within the sample. The
  // recorder runs inside this process, so its work is part of the figure.
  const auto cpu = simtest::ProcessCpuTime();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto used = simtest::ProcessCpuTime() - cpu;
  // The count is in microseconds; dividing by 1000 prints milliseconds.
  std::printf("idle CPU after playback: %.1f ms in 1 s\n", used.count() / 1000.0);
  // Fifty milliseconds in one second is five percent of one core, which an encoder left running
  // should exceed.
  EXPECT_LT(used, std::chrono::milliseconds(50));
}

TEST_F(SimRtsp, NewSettingGivesNewClientsANewStream) {
  Open();
  // This fixture keeps no session, so the test logs in for the write.
  const simtest::Session s = simtest::Login(recorder_->httpPort());
  const simtest::HttpReply set = simtest::Api(
      recorder_->httpPort(), s, "/API/StreamConfig/MainStream/Set",
      R"({"version":"1.0","data":{"channel_info":{"CH1":{"resolution":"640 x 480","fps":10}}}})");
  // Fatal, because after a refused write the probe would see the old size and point to the wrong
  // cause.
  ASSERT_EQ(set.json["result"].asString(), "success");
  const simtest::RunResult probe =
      simtest::Probe(Url(recorder_->rtspPort(), "/ch01/0", simtest::kPassword));
  // The main stream of this model starts at 1280 by 720, so 640 by 480 can come only from the new
  // setting. The changed fps is not checked here.
  EXPECT_NE(probe.out.find("h264,640,480"), std::string::npos) << probe.out << probe.err;
}

}  // namespace
