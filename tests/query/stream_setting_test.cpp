/*
 * Runs the stream setting query over HTTP against a loopback recorder and checks what reaches the
 * host's request, the debug log and the recorder. The fixture serves good answers for two cameras;
 * a test may replace one of them, then sends a request through Ask. The query logs in, reads the
 * device information, then the main and sub stream ranges, and logs out. A query that fails leaves
 * NeedLength and the buffer as they were, and still logs out if the login had succeeded.
 */
#include <vector>

#include "query/nor_ipcam_cgi.h"
#include "query_test_support.h"
#include "range_answers.h"

namespace {

// Start value of NeedLength, far above any real text length here, so a failed query that writes
// the field is noticed.
constexpr uint32_t kUntouched = 0xFFFFFFFFu;

class StreamSettingTest : public testing::Test {
 protected:
  // The table test below also calls this by hand to restore the good answers between its cases.
  void SetUp() override {
    ServeRecorder(recorder, 2);
    recorder.SetAnswer(kMainRangePath,
                       Body(Text(RangeAnswer({{"CH1", TwoCodecMain()}, {"CH2", SmallSub()}}))));
    recorder.SetAnswer(kSubRangePath, Body(Text(RangeAnswer({{"CH1", SmallSub()}}))));
  }

  bool Ask(StreamSettingRequest& request, const char* password = "secret") {
    // A new query object for each call, so every request goes through its own login.
    NorIPCamCGI query("127.0.0.1", recorder.port(), "admin", password);
    return query.GetStreamSetting(&request);
  }

  static StreamSettingRequest Request(uint32_t camIndex, char* buffer, uint32_t length) {
    StreamSettingRequest r{};
    r.dwCamIndex = camIndex;
    r.pBuffer = buffer;
    r.InputLength = length;
    r.NeedLength = kUntouched;
    return r;
  }

  std::vector<std::string> Paths() const {
    std::vector<std::string> paths;
    for (const fixture::Request& r : recorder.Requests()) paths.push_back(r.target);
    return paths;
  }

  DebugLogCapture log;
  fixture::RecorderFixture recorder;
};

TEST_F(StreamSettingTest, TheTextFillsOnlyABufferLongerThanItsNeed) {
  const std::string expected = kTwoStreamText;
  // The need includes the terminating NUL, hence the size of the text plus one.
  const uint32_t need = static_cast<uint32_t>(expected.size() + 1);
  StreamSettingRequest sizing = Request(0, nullptr, 0);
  ASSERT_TRUE(Ask(sizing));
  EXPECT_EQ(sizing.NeedLength, need);
  // The exact order matters: the ranges are read only after the device information, and the logout
  // comes last. A request without a buffer still makes the full round.
  EXPECT_EQ(Paths(), (std::vector<std::string>{kLoginPath, kDeviceInfoPath, kMainRangePath,
                                               kSubRangePath, kLogoutPath}));

  std::vector<char> buffer(need + 8, '#');
  // A buffer of exactly the needed length is not filled; the call succeeds and only reports the
  // need. One byte more, as in the request after this one, is the smallest length that receives
  // the text.
  StreamSettingRequest exact = Request(0, buffer.data(), need);
  ASSERT_TRUE(Ask(exact));
  EXPECT_EQ(exact.NeedLength, need);
  EXPECT_EQ(buffer[0], '#');

  StreamSettingRequest fits = Request(0, buffer.data(), need + 1);
  ASSERT_TRUE(Ask(fits));
  EXPECT_EQ(std::string(buffer.data()), expected);
  // The text and its NUL take bytes 0 to need - 1, so the byte at need must still hold the fill
  // character.
  EXPECT_EQ(buffer[need], '#');
}

TEST_F(StreamSettingTest, ASubStreamAnswerThatIsNotJsonDescribesTheMainStreamOnly) {
  // The answer arrives with a good status but is not JSON, which drops the sub stream without
  // failing the query. A refused sub range request does fail it, as the table below shows.
  recorder.SetAnswer(kSubRangePath, Body("<html>busy</html>"));
  std::vector<char> buffer(4096, '\0');
  StreamSettingRequest request = Request(0, buffer.data(), 4096);
  ASSERT_TRUE(Ask(request));
  const std::string text = buffer.data();
  EXPECT_EQ(text.rfind("nCam=2\nStreamTotal=1\nStream00.CodecType=H264,H265\n", 0), 0u);
  EXPECT_EQ(text.find("Stream01."), std::string::npos);
}

TEST_F(StreamSettingTest, TheCameraIndexSelectsTheChannelMember) {
  std::vector<char> buffer(4096, '\0');
  // The index counts from 0 and the channel names from 1, so 1 selects CH2, whose main stream is
  // SmallSub.
  StreamSettingRequest request = Request(1, buffer.data(), 4096);
  ASSERT_TRUE(Ask(request));
  // CH2 has no sub-stream description: one stream's lines under a total of two.
  EXPECT_EQ(std::string(buffer.data())
                .rfind("nCam=2\nStreamTotal=2\nStream00.CodecType=H264\n"
                       "Stream00.ResolutionType=704x576\n",
                       0),
            0u);
  EXPECT_EQ(std::string(buffer.data()).find("Stream01."), std::string::npos);
}

TEST_F(StreamSettingTest, FailuresLeaveTheRequestAndLogOutAfterALogin) {
  struct Case {
    const char* name;
    const char* path;
    fixture::Answer answer;
    uint32_t camIndex;
    const char* line;
    size_t logouts;
  };
  Json::Value wrongType = RangeAnswer({{"CH1", TwoCodecMain()}});
  wrongType["data"]["channel_info"]["items"]["CH1"]["items"]["video_encode_type"]["items"][0] = 1;
  Json::Value nullMember = RangeAnswer({{"CH2", TwoCodecMain()}});
  nullMember["data"]["channel_info"]["items"]["CH1"] = Json::Value();
  // A null line means that the log is not checked for that case. Only the refused login expects no
  // logout, because no session was opened. Index 4 asks for CH5, which the answer does not hold.
  const Case cases[] = {
      {"login refused", kLoginPath, Body("no", 403), 0,
       ">>KSIPcam<< CVMSCommand::Login failed-1 http code(403) response(no)\n", 0},
      {"device information refused", kDeviceInfoPath, Body("", 500), 0,
       ">>VARUvuzEzu<< NorIPCamCGI::GetStreamSetting() DeviceInfo Get failed\n", 1},
      {"main range refused", kMainRangePath, Body("", 500), 0,
       ">>VARUvuzEzu<< http request excep error (NorIPCamCGI::GetStreamSetting)\n", 1},
      {"sub range refused", kSubRangePath, Body("", 404), 0,
       ">>VARUvuzEzu<< http request excep error (NorIPCamCGI::GetStreamSetting)\n", 1},
      {"main range not JSON", kMainRangePath, Body("{"), 0, nullptr, 1},
      {"no such camera", kMainRangePath, Body(Text(RangeAnswer({{"CH1", SmallSub()}}))), 4, nullptr,
       1},
      {"null camera member", kMainRangePath, Body(Text(nullMember)), 0, nullptr, 1},
      {"codec of the wrong type", kMainRangePath, Body(Text(wrongType)), 0, nullptr, 1},
  };
  for (const Case& c : cases) {
    // The answer replaced by the previous case would otherwise stay in force and cause this case's
    // failure.
    SetUp();
    recorder.SetAnswer(c.path, c.answer);
    recorder.ClearRequests();
    // A capture for each case, so a line written by an earlier case cannot satisfy the check.
    DebugLogCapture caseLog;
    char buffer[16] = "untouched";
    StreamSettingRequest request = Request(c.camIndex, buffer, sizeof(buffer));
    EXPECT_FALSE(Ask(request)) << c.name;
    EXPECT_EQ(request.NeedLength, kUntouched) << c.name;
    EXPECT_STREQ(buffer, "untouched") << c.name;
    if (c.line != nullptr) {
      EXPECT_TRUE(caseLog.Contains(c.line)) << c.name;
    }
    EXPECT_EQ(recorder.RequestsTo(kLogoutPath).size(), c.logouts) << c.name;
  }
}

TEST_F(StreamSettingTest, AWrongAccountIsRefusedByTheRecordersChallenge) {
  // The account is checked by the recorder's digest challenge, so the wrong password ends in a 401
  // at the login and there is no session to log out of.
  recorder.RequireAuth("", fixture::AuthScheme::kDigest, "admin", "secret");
  StreamSettingRequest request = Request(0, nullptr, 0);
  EXPECT_FALSE(Ask(request, "wrong"));
  EXPECT_TRUE(log.Contains("http code(401)"));
  EXPECT_TRUE(log.Contains(">>VARUvuzEzu<< NorIPCamCGI::GetStreamSetting() login failed\n"));
  EXPECT_TRUE(recorder.RequestsTo(kLogoutPath).empty());
  // The right account passes the same challenge.
  EXPECT_TRUE(Ask(request, "secret"));
}

TEST_F(StreamSettingTest, ANullRequestAsksNothing) {
  NorIPCamCGI query("127.0.0.1", recorder.port(), "admin", "secret");
  EXPECT_FALSE(query.GetStreamSetting(nullptr));
  // Not even a login is sent, so the null check comes before the first request.
  EXPECT_TRUE(recorder.Requests().empty());
}

}  // namespace
