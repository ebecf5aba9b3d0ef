// Device information and the configuration paths: answers in the forms clients parse, and
// settings that are kept.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>

#include "sim_test_support.h"

namespace {

// Runs a recorder and a logged-in session for the tests that follow. SetUp opens an nvr8-dual, and
// a test that needs another model calls Open again. Reads go through Data and writes through
// Write; both send with the current recorder_ and session_, so Open must have succeeded first.
// Most settings are proved by writing them, reading them back, and then checking that a refused
// write or a neighbouring channel left them alone.
class SimConfig : public ::testing::Test {
 protected:
  // Replaces the recorder and its session together, since Data and Write use both. The new
  // recorder is built before the assignment destroys the old one, so the two exist side by side
  // for a moment. Start comes before Login because the login needs a listening port.
  void Open(const std::string& model) {
    recorder_ = std::make_unique<sim::Recorder>(simtest::Options(model));
    recorder_->Start();
    session_ = simtest::Login(recorder_->httpPort());
    // A fatal failure returns from Open alone. During SetUp, gtest then skips the test body; when
    // a body calls Open itself, that body carries on.
    ASSERT_EQ(session_.status, 200);
  }
  void SetUp() override { Open("nvr8-dual"); }
  // Returns the "data" member of an answer. The checks are EXPECT because gtest's ASSERT needs a
  // void function, so after a failure the caller still gets whatever "data" held, and its own
  // checks report further.
  Json::Value Data(const std::string& path, const std::string& body = {}) {
    const simtest::HttpReply r = simtest::Api(recorder_->httpPort(), session_, path, body);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.json["result"].asString(), "success") << path << ": " << r.body;
    return r.json["data"];
  }
  // The "result" of a write.
  std::string Write(const std::string& path, const std::string& body) {
    const simtest::HttpReply r = simtest::Api(recorder_->httpPort(), session_, path, body);
    // Folds both kinds of refusal into one string: a 200 answer gives its "result", such as
    // "failed", and other answers give their code, such as "status 400". A table of bad bodies can
    // then compare a single value.
    return r.status == 200 ? r.json["result"].asString() : "status " + std::to_string(r.status);
  }

  std::unique_ptr<sim::Recorder> recorder_;
  // Belongs to the recorder it was logged in to, so Open renews it whenever recorder_ changes.
  simtest::Session session_;
};

TEST_F(SimConfig, DeviceAndChannelInformation) {
  const Json::Value system = Data("/API/SystemInfo/Base/Get");
  EXPECT_EQ(system["device_name"].asString(), "NVR 8");
  EXPECT_EQ(system["software_version"].asString(), "V3.4_2023_10_05");

  const Json::Value device = Data("/API/Login/DeviceInfo/Get");
  EXPECT_EQ(device["channel_num"].asInt(), 8);
  EXPECT_EQ(device["analog_channel_num"].asInt(), 0);
  EXPECT_EQ(device["local_alarmin_num"].asInt(), 4);
  EXPECT_EQ(device["local_alarmout_num"].asInt(), 2);
  ASSERT_EQ(device["stream_profile"]["items"].size(), 2u);
  EXPECT_EQ(device["stream_profile"]["items"][1].asString(), "SubStream");
  EXPECT_EQ(device["mac_addr"].asString(), "00:1A:2B:3C:4D:08");
  EXPECT_EQ(device["talkback"].asString(), "TalkHalf");
  // For these two fields the JSON type is checked and the value is left free.
  EXPECT_TRUE(device["device_type"].isString());
  EXPECT_TRUE(device["manufacturer"].isString());

  // The list is indexed from zero while names count from one: items[2] is "Camera 3" and items[7]
  // is the eighth and last channel.
  const Json::Value items = Data("/API/Login/ChannelInfo/Get")["channel_param"]["items"];
  ASSERT_EQ(items.size(), 8u);
  EXPECT_EQ(items[0]["channel_name"].asString(), "Entrance");
  // Abilities are compared by index, so their order in the answer matters too.
  EXPECT_EQ(items[0]["ability"][0].asString(), "ptz");
  EXPECT_EQ(items[0]["ability"][1].asString(), "talkhalf");
  EXPECT_EQ(items[2]["channel_name"].asString(), "Camera 3");
  // The last channel is the disconnected one, and it must report video loss as well as "Offline".
  EXPECT_EQ(items[7]["connect_status"].asString(), "Offline");
  EXPECT_TRUE(items[7]["videoloss"].asBool());
}

TEST_F(SimConfig, NetworkAnswersReportTheRealRtspPort) {
  for (const char* model : {"nvr8-dual", "nr-thd16"}) {
    SCOPED_TRACE(model);
    // Replaces the recorder that SetUp started, so the port has to be read again after this call.
    Open(model);
    const std::string rtsp = std::to_string(recorder_->rtspPort());
    const Json::Value base = Data("/API/NetworkConfig/NetBase/Get");
    // Guards the loop below: with no RTSP entry, or no port list at all, the loop would check
    // nothing and the test would pass.
    bool found = false;
    for (const Json::Value& s : base["port"]) {
      if (s["service"].asString() == "RTSP") {
        found = true;
        EXPECT_EQ(s["internal_port"].asInt(), recorder_->rtspPort());
      }
    }
    EXPECT_TRUE(found);
    const std::string url = base["rtsp_url"].asString();
    if (std::string(model) == "nr-thd16") {  // a query-form model publishes its URL
      EXPECT_EQ(url.rfind("rtsp://127.0.0.1:" + rtsp + "/rtsp/streaming?", 0), 0u) << url;
    } else {
      EXPECT_EQ(url, "");
    }
    // This path reports the port as text and twice, so port 5554 reads "5554,5554".
    EXPECT_EQ(Data("/API/SystemInfo/Network/Get")["port"]["rtsp"].asString(), rtsp + "," + rtsp);
  }
}

TEST_F(SimConfig, StreamConfigurationIsKept) {
  // The resolution is sent without spaces on purpose: "1920x1080" must be accepted and come back
  // in the recorder's own form, "1920 x 1080".
  const std::string set = R"({"version":"1.0","data":{"channel_info":{"CH3":{"stream_type":"Normal",
      "video_encode_type":"H.265","resolution":"1920x1080","bitrate_control":"CBR","fps":15,
      "bitrate_mode":"UserDefined","bitrate":2048,"custom_bitrate":3000,"i_frame_interval":30,
      "video_quality":"Lower"}}}})";
  EXPECT_EQ(Write("/API/StreamConfig/MainStream/Set", set), "success");
  const Json::Value ch3 = Data("/API/StreamConfig/MainStream/Get")["channel_info"]["CH3"];
  EXPECT_EQ(ch3["video_encode_type"].asString(), "H.265");
  EXPECT_EQ(ch3["resolution"].asString(), "1920 x 1080");
  EXPECT_EQ(ch3["bitrate_control"].asString(), "CBR");
  EXPECT_EQ(ch3["fps"].asInt(), 15);
  EXPECT_EQ(ch3["bitrate_mode"].asString(), "UserDefined");
  EXPECT_EQ(ch3["custom_bitrate"].asInt(), 3000);
  EXPECT_EQ(ch3["i_frame_interval"].asInt(), 30);
  EXPECT_EQ(ch3["video_quality"].asString(), "Lower");
  // The write named the main stream of CH3 alone. Its sub stream and the main stream of CH4 must
  // still show their own resolutions, which fails if settings are shared between streams or
  // channels.
  EXPECT_EQ(Data("/API/StreamConfig/SubStream/Get")["channel_info"]["CH3"]["resolution"].asString(),
            "640 x 360");
  EXPECT_EQ(
      Data("/API/StreamConfig/MainStream/Get")["channel_info"]["CH4"]["resolution"].asString(),
      "1280 x 720");

  // One refused write; result is what Write returns for it.
  struct Bad {
    const char* name;
    std::string body;
    const char* result;
  };
  // Each body breaks one rule. An fps of 31 is one past the 30 offered, CH9 does not exist on
  // eight channels, and the text "10" must not be converted to a number. A body that cannot be
  // parsed is refused by HTTP status, while the others get 200 with "failed".
  const Bad bad[] = {
      {"resolution not offered", R"({"data":{"channel_info":{"CH3":{"resolution":"800 x 600"}}}})",
       "failed"},
      {"codec not offered", R"({"data":{"channel_info":{"CH3":{"video_encode_type":"MJPEG"}}}})",
       "failed"},
      {"fps too high", R"({"data":{"channel_info":{"CH3":{"fps":31}}}})", "failed"},
      {"unknown channel", R"({"data":{"channel_info":{"CH9":{"fps":10}}}})", "failed"},
      {"fps as text", R"({"data":{"channel_info":{"CH3":{"fps":"10"}}}})", "failed"},
      {"not JSON", R"({"data":)", "status 400"},
  };
  for (const Bad& b : bad) {
    EXPECT_EQ(Write("/API/StreamConfig/MainStream/Set", b.body), b.result) << b.name;
  }
  // The fps accepted earlier must survive the refusals. A value of 31 or 10 here would mean that a
  // refused body was partly applied.
  EXPECT_EQ(Data("/API/StreamConfig/MainStream/Get")["channel_info"]["CH3"]["fps"].asInt(), 15);
}

TEST_F(SimConfig, RangeDescribesEachStream) {
  // Takes a copy, because the value returned by Data ends with this statement while codecs and
  // info below refer into ch.
  const Json::Value ch = Data("/API/StreamConfig/MainStream/Range")["channel_info"]["items"]["CH2"];
  const Json::Value& codecs = ch["items"]["video_encode_type"]["items"];
  ASSERT_EQ(codecs.size(), 2u);
  EXPECT_EQ(codecs[0].asString(), "H.264");
  const Json::Value& info = ch["items"]["streaminfo"]["items"][0];
  ASSERT_EQ(info["resolution"]["items"].size(), 3u);
  EXPECT_EQ(info["resolution"]["items"][0].asString(), "1920 x 1080");
  // There are as many fps ranges as resolutions, three of each.
  ASSERT_EQ(info["fps"]["ranges"].size(), 3u);
  // Thirty choices agree with the refusal of 31 when the stream is configured.
  EXPECT_EQ(info["fps"]["ranges"][0].size(), 30u);
  EXPECT_EQ(info["bitrate"]["ranges"][0][0].asInt(), 1024);
  // The custom bitrate is described by an object with limits, unlike the plain bitrate above,
  // which lists its choices.
  EXPECT_EQ(info["custom_bitrate"]["ranges"][2]["max"].asInt(), 8192);
  // The I-frame interval limits are keyed by codec name, not by position.
  EXPECT_EQ(ch["items"]["i_frame_interval"]["items"]["H.265"]["max"].asInt(), 150);
  EXPECT_EQ(Data("/API/StreamConfig/SubStream/Range")["channel_info"]["items"].size(), 8u);

  Open("dvr4-single");  // main stream only
  // Calls Api directly because Data would report a failure for a status other than 200, and 404 is
  // the expected answer here.
  EXPECT_EQ(simtest::Api(recorder_->httpPort(), session_, "/API/StreamConfig/SubStream/Get").status,
            404);
}

TEST_F(SimConfig, ColourMotionAlarmAndRecordSettingsAreKept) {
  EXPECT_EQ(Write("/API/ChannelConfig/Color/Set",
                  R"({"data":{"channel_info":{"CH2":{"hue":108,"bright":128,"contrast":128,
                  "saturation":138,"sharpness":136,"support_default":true}}}})"),
            "success");
  const Json::Value colour = Data("/API/ChannelConfig/Color/Get")["channel_info"]["CH2"];
  EXPECT_EQ(colour["hue"].asInt(), 108);
  EXPECT_EQ(colour["sharpness"].asInt(), 136);
  // A hue of 300 is out of range, so the write as a whole answers "failed".
  EXPECT_EQ(
      Write("/API/ChannelConfig/Color/Set", R"({"data":{"channel_info":{"CH2":{"hue":300}}}})"),
      "failed");

  std::string region = "[";
  // Builds 1600 comma-separated cells in a pattern that repeats every 44: cells 0 to 21 are 1,
  // cells 22 to 43 are 0, and cell 44 is 1 again. A uniform grid would not show cells that were
  // shifted or lost in order.
  for (int i = 0; i < 1600; ++i) region += (i ? "," : "") + std::to_string(i % 44 < 22 ? 1 : 0);
  region += "]";
  EXPECT_EQ(
      Write(
          "/API/AlarmConfig/Motion/Set",
          R"({"version":"1.0","data":{"page_type":"ChannelConfig","channel_info":{"CH5":{"switch":false,"sensitivity":77,"target_type":"Motion","region_setting":)" +
              region + "}}}}"),
      "success");
  // Unlike the other reads in this test, this one sends a body, which narrows the answer to a
  // single channel.
  const Json::Value motion = Data(
      "/API/AlarmConfig/Motion/Get",
      R"({"version":"1.0","data":{"channel":"CH5","page_type":"ChannelConfig"}})")["channel_info"];
  ASSERT_EQ(motion.size(), 1u);  // only the channel asked for
  EXPECT_FALSE(motion["CH5"]["switch"].asBool());
  EXPECT_EQ(motion["CH5"]["sensitivity"].asInt(), 77);
  ASSERT_EQ(motion["CH5"]["region_setting"].size(), 1600u);
  // Cells 21 and 22 lie on either side of the first change from 1 to 0, so a shift by one cell
  // fails one of these checks.
  EXPECT_EQ(motion["CH5"]["region_setting"][21].asInt(), 1);
  EXPECT_EQ(motion["CH5"]["region_setting"][22].asInt(), 0);
  // The grid must have its full length; three cells are refused, not padded out.
  EXPECT_EQ(Write("/API/AlarmConfig/Motion/Set",
                  R"({"data":{"channel_info":{"CH5":{"region_setting":[1,0,1]}}}})"),
            "failed");

  const Json::Value io = Data("/API/AlarmConfig/IO/Get")["channel_info"];
  // Four entries, matching the local_alarmin_num that the device information gives for this model.
  EXPECT_EQ(io.size(), 4u);
  EXPECT_EQ(io["Local<-1"]["alarm_type"].asString(), "NormallyOpen");
  // Local<-1 is sent with the value it already has, which must be accepted too. The real changes
  // are in the second and third inputs.
  EXPECT_EQ(
      Write(
          "/API/AlarmConfig/IO/Set",
          R"({"data": {"channel_info":{"Local<-1":{"alarm_type":"NormallyOpen"},"Local<-2":{"alarm_type":"Off"},"Local<-3":{"alarm_type":"NormallyClose"}}}})"),
      "success");
  const Json::Value io2 = Data("/API/AlarmConfig/IO/Get")["channel_info"];
  EXPECT_EQ(io2["Local<-2"]["alarm_type"].asString(), "Off");
  EXPECT_EQ(io2["Local<-3"]["alarm_type"].asString(), "NormallyClose");

  EXPECT_EQ(
      Write(
          "/API/RecordConfig/Set",
          R"({"version":"1.0","data":{"channel_info":{"CH1":{"record_switch":false,"stream_mode":"Mainstream","prerecord":false}}}})"),
      "success");
  const Json::Value record = Data("/API/RecordConfig/Get")["channel_info"];
  EXPECT_FALSE(record["CH1"]["record_switch"].asBool());
  EXPECT_EQ(record["CH1"]["stream_mode"].asString(), "Mainstream");
  // CH2 was not named in the write and keeps recording.
  EXPECT_TRUE(record["CH2"]["record_switch"].asBool());

  // The backslashes are JSON escapes inside a raw string, so the name itself is Lobby "A" with
  // quotes. Reading it back through another path shows that the answer escapes them again.
  EXPECT_EQ(Write("/API/SystemConfig/General/Set",
                  R"({"version":"1.0","data":{"device_name":"Lobby \"A\""}})"),
            "success");
  EXPECT_EQ(Data("/API/SystemInfo/Base/Get")["device_name"].asString(), "Lobby \"A\"");

  EXPECT_EQ(
      Write("/API/ForceIFrame/Set",
            R"({"data":{"channel_info":{"CH2":{"force_iframe":true,"stream_type":"Substream"}}}})"),
      "success");
  // The second argument selects the stream: the Substream request counts under 1, and the main
  // stream under 0 stays at zero.
  EXPECT_EQ(recorder_->forcedKeyFrames("CH2", 1), 1);
  EXPECT_EQ(recorder_->forcedKeyFrames("CH2", 0), 0);
}

TEST_F(SimConfig, PtzCommandsAreRecordedAndMoveTheCamera) {
  // Builds a control body. The tail must begin with a comma, since it follows the closed "cmd"
  // value: a name of Ptz_Cmd_Up and a tail of ,"state":"Stop" give
  // "cmd":"Ptz_Cmd_Up","state":"Stop" before the fixed zoom and focus fields.
  auto cmd = [](const std::string& channel, const std::string& name, const std::string& tail) {
    return R"({"version": "1.0", "data":{"channel":")" + channel + R"(","cmd":")" + name + "\"" +
           tail + R"(,"zoom_step":1,"zoom_slider":50,"focus_step":1,"focus_slider":50}})";
  };
  const std::string path = "/API/PreviewChannel/PTZ/Control";
  // The order of these commands matters. Preset 3 is stored after the upward move and before the
  // move right, so calling it later must undo the pan and keep the tilt.
  EXPECT_EQ(Write(path, cmd("CH1", "Ptz_Cmd_Up", R"(,"state":"Start","speed":50)")), "success");
  EXPECT_EQ(Write(path, cmd("CH1", "Ptz_Cmd_Up", R"(,"state":"Stop","speed":50)")), "success");
  EXPECT_EQ(Write(path, cmd("CH1", "Ptz_Cmd_AddPreset",
                            R"(,"speed":50,"preset_point_no":3,"preset_point_time":15)")),
            "success");
  EXPECT_EQ(Write(path, cmd("CH1", "Ptz_Cmd_Right", R"(,"state":"Start","speed":50)")), "success");
  EXPECT_EQ(Write(path, cmd("CH1", "Ptz_Cmd_CallPreset",
                            R"(,"speed":50,"preset_point_no":3,"preset_point_time":15)")),
            "success");
  // Preset 9 was never stored, so calling it is refused.
  EXPECT_EQ(Write(path, cmd("CH1", "Ptz_Cmd_CallPreset",
                            R"(,"speed":50,"preset_point_no":9,"preset_point_time":15)")),
            "failed");
  EXPECT_EQ(Write(path, cmd("CH1", "Ptz_Cmd_Cruise", R"(,"state":"Start","speed":5)")), "success");
  EXPECT_EQ(Write(path, cmd("CH3", "Ptz_Cmd_Up", R"(,"state":"Start","speed":50)")), "failed")
      << "CH3 has no PTZ";
  EXPECT_EQ(Write(path, ""), "failed") << "an empty body is recorded and refused";

  const std::vector<sim::PtzCommand> log = recorder_->ptzLog();
  // Nine commands were sent and nine are logged: the six accepted ones and the three refused,
  // which are the missing preset, CH3 and the empty body. The indexes below follow the sending
  // order.
  ASSERT_EQ(log.size(), 9u);
  EXPECT_EQ(log[0].cmd, "Ptz_Cmd_Up");
  EXPECT_EQ(log[0].state, "Start");
  EXPECT_EQ(log[0].speed, 50);
  EXPECT_EQ(log[2].preset, 3);
  EXPECT_EQ(log[8].body, "");
  // The simulated position is read through the control API, which takes no session.
  const Json::Value ptz = simtest::Control(recorder_->httpPort(), "GET", "/sim/ptz").json;
  const Json::Value& ch1 = ptz["channels"]["CH1"];
  // One Start at speed 50 left the tilt at 50, and the Stop added nothing to it.
  EXPECT_EQ(ch1["tilt"].asInt(), 50);
  EXPECT_EQ(ch1["pan"].asInt(), 0) << "the preset call moved it back";
  EXPECT_TRUE(ch1["cruise"].asBool());
  EXPECT_EQ(ch1["presets"][0].asInt(), 3);
}

TEST_F(SimConfig, RequestLogKeepsWhatArrived) {
  // Drops anything logged while SetUp was logging in, so that the count below covers this test's
  // own request.
  recorder_->ClearRequestLog();
  simtest::Api(recorder_->httpPort(), session_, "/API/RecordConfig/Get", R"({"x":1})");
  simtest::Control(recorder_->httpPort(), "GET", "/sim/state");  // control calls are not logged
  const std::vector<sim::LoggedRequest> log = recorder_->requestLog();
  ASSERT_EQ(log.size(), 1u);
  const sim::LoggedRequest& r = log[0];
  EXPECT_EQ(r.requestLine, "POST /API/RecordConfig/Get HTTP/1.0");
  EXPECT_EQ(r.version, "HTTP/1.0");
  EXPECT_EQ(r.body, R"({"x":1})");
  EXPECT_EQ(r.status, 200);
  // Names are copied in order so that positions can be compared. The search is exact, so the
  // spelling and case of the names as sent are checked as well.
  std::vector<std::string> names;
  for (const auto& [name, value] : r.headers) names.push_back(name);
  const auto token = std::find(names.begin(), names.end(), "X-csrftoken");
  const auto cookie = std::find(names.begin(), names.end(), "Cookie");
  // Both names must be found before the order is compared; a missing one would be end(), which
  // sorts after every real position.
  ASSERT_NE(token, names.end());
  ASSERT_NE(cookie, names.end());
  EXPECT_LT(token, cookie) << "headers in arrival order";
  recorder_->ClearRequestLog();
  EXPECT_TRUE(recorder_->requestLog().empty());
}

TEST_F(SimConfig, BodilessPostNeedsNoContentLength) {
  // As a client sends a request without a body: no Content-Length at all.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port and address go into the structure in network byte order, hence htons and htonl.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(recorder_->httpPort());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Written by hand so that the exact headers are known; the session's token and cookie are added
  // because the request must pass as logged in.
  const std::string request =
      "POST /API/Login/Range HTTP/1.0\r\nHost: 127.0.0.1\r\n"
      "X-csrftoken: " +
      session_.token + "\r\nCookie: " + session_.cookie + "\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  const auto sent = std::chrono::steady_clock::now();
  pollfd p{fd, POLLIN, 0};
  // A recorder that waited for a body would send nothing, and poll would return 0 after five
  // seconds.
  ASSERT_EQ(::poll(&p, 1, 5000), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(5));
  // The buffer starts zeroed and one byte is held back from recv, so the text is always terminated
  // for the string built below.
  char buf[512] = {};
  ASSERT_GT(::recv(fd, buf, sizeof buf - 1, 0), 0);
  ::close(fd);
  EXPECT_EQ(std::string(buf).rfind("HTTP/1.1 200", 0), 0u) << buf;
  const std::vector<sim::LoggedRequest> log = recorder_->requestLog();
  ASSERT_FALSE(log.empty());
  // Confirms from the recorder's side that the request really came without the header; otherwise
  // the test would prove nothing.
  for (const auto& [name, value] : log.back().headers) EXPECT_NE(name, "Content-Length");
}

}  // namespace

namespace {

std::string Lower(std::string text) {
  // The cast to unsigned char is needed because tolower is undefined for negative values other
  // than EOF, which a plain char above 127 can be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// What arrives on fd until the head of an answer is complete, or nothing.
std::string ReadHead(int fd) {
  // Collects chunks, since a head may arrive in several. On a timeout, a close or an error, the
  // partial text is returned and the caller's comparison fails. The result may run past the blank
  // line into the body.
  std::string text;
  while (text.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    char buf[1024];
    // The ten seconds apply to each wait for data, not to the whole head.
    if (::poll(&p, 1, 10000) != 1) return text;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return text;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

// True when the peer closes the connection (within a generous bound).
bool ClosedByPeer(int fd) {
  // Reads and discards what is still in flight, such as the rest of a body, because the end of the
  // stream shows only after it. A reset counts as closed; ten seconds of silence means the
  // connection is still open.
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    char buf[1024];
    if (::poll(&p, 1, 10000) != 1) return false;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n == 0) return true;
    if (n < 0) return errno == ECONNRESET;
  }
}

}  // namespace

// An answer says whether its connection stays: a client that trusts a
// "persists" on a connection the recorder then closes loses its next request.
TEST_F(SimConfig, AnAnswerSaysWhenItsConnectionCloses) {
  struct Case {
    const char* version;
    const char* connection;  // the request's header line, or empty
    bool closes;
  };
  // These are HTTP's default rules: version 1.0 closes unless keep-alive is asked for, and version
  // 1.1 persists unless close is asked for.
  const Case cases[] = {
      {"HTTP/1.0", "", true},
      {"HTTP/1.0", "Connection: Keep-Alive\r\n", false},
      {"HTTP/1.1", "", false},
      {"HTTP/1.1", "Connection: close\r\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.version) + " " + c.connection);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(recorder_->httpPort());
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // A login without credentials needs no session and gets a predictable 401, which serves as
    // well as a success for looking at the connection header.
    const std::string request = std::string("POST /API/Web/Login ") + c.version +
                                "\r\nHost: 127.0.0.1\r\n" + c.connection +
                                "Content-Length: 0\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    // Header names and these values ignore case, so the head is lowered once and searched for
    // lower-case text.
    const std::string head = Lower(ReadHead(fd));
    ASSERT_EQ(head.rfind("http/1.1 401", 0), 0u) << head;
    // The line breaks on both sides make this match a whole header line. Comparing with c.closes
    // tests both directions: a missing header fails a closing case, and an unexpected one fails a
    // persistent case.
    EXPECT_EQ(head.find("\r\nconnection: close\r\n") != std::string::npos, c.closes) << head;
    if (c.closes) {
      EXPECT_TRUE(ClosedByPeer(fd));
    } else {
      // Sending the same request again on this socket shows that the connection really persists,
      // beyond what the header claims.
      ASSERT_EQ(::send(fd, request.data(), request.size(), 0),
                static_cast<ssize_t>(request.size()));
      // What is left of the first answer's body may come first.
      EXPECT_NE(Lower(ReadHead(fd)).find("http/1.1 401"), std::string::npos) << "a second answer";
    }
    ::close(fd);
  }
}
