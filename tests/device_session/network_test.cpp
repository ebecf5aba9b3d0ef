/*
 * Drives the session's query for the RTSP form and port against a loopback recorder, and checks
 * which of two answers decides each value. A configuration answer with a usable URL text settles
 * both, while a readable answer without one clears the form and sends the session to the network
 * state for the port. The tests store canned answers, seed known start values and run the query.
 * They then read the values back together with the recorded requests and the captured debug log.
 */
#include "session_test_support.h"

namespace {

constexpr char kConfig[] = "/API/NetworkConfig/NetBase/Get";
constexpr char kState[] = "/API/SystemInfo/Network/Get";

class NetworkTest : public SessionTest {
 protected:
  // Both start values are seeded so that a value the query leaves alone can be told from one it
  // writes. Clearing the requests makes later counts cover this run only; the canned answers stay
  // in place.
  void Query(uint32_t startFormat, uint32_t startPort) {
    DeviceSessionTestAccess::SetRtspFormat(core, startFormat);
    DeviceSessionTestAccess::SetRtspPort(core, startPort);
    recorder.ClearRequests();
    core.QueryRtspFormatAndPort();
  }
};

TEST_F(NetworkTest, ConfigurationAnswerDecidesFormAndPort) {
  struct Case {
    std::string config;
    uint32_t startFormat;
    uint32_t format, port;
    bool stateAsked;
  };
  // Port 1554 differs from the start port 554, so the final port shows whether the state answer
  // supplied it.
  const std::string state = Ok(R"({"port":{"rtsp":"1554,1"}})");
  // The service name matches in either case and the last usable entry wins, so ports 1 and 2 give
  // 2. A port must be a whole JSON number: 8554.0 counts, while "8554" and 85.5 leave 554. There
  // is no upper limit here, so 70000 is kept.
  const Case cases[] = {
      {Ok(R"({"rtsp_url":"rtsp://10.0.0.2:554/x"})"), 0, 1, 554, false},
      {Ok(R"({"rtsp_url":"RTSP://10.0.0.2/x"})"), 0, 0, 1554, true},
      {Ok(R"({"rtsp_url":"see rtsp:"})"), 0, 1, 554, false},
      {Ok(R"({"rtsp_url":""})"), 1, 0, 1554, true},  // clears the device family's form
      {Ok(R"({})"), 1, 0, 1554, true},
      {Ok(R"({"rtsp_url":5,"port":[{"service":"RTSP","internal_port":8554}]})"), 0, 0, 1554, true},
      {Ok(R"({"rtsp_url":"rtsp://a","port":[{"service":"RTSP","internal_port":8554}]})"), 0, 1,
       8554, false},
      {Ok(R"({"rtsp_url":"rtsp://a","port":[{"service":"rtsp","internal_port":"8554"}]})"), 0, 1,
       554, false},
      {Ok(R"({"rtsp_url":"rtsp://a","port":[{"service":"rtsp","internal_port":1},
             {"service":"http","internal_port":80},{"service":"rtsp","internal_port":2}]})"),
       0, 1, 2, false},
      {Ok(R"({"rtsp_url":"rtsp://a","port":[{"service":"rtsp","internal_port":70000}]})"), 0, 1,
       70000, false},
      {Ok(R"({"rtsp_url":"rtsp://a","port":[{"service":"rtsp","internal_port":8554.0}]})"), 0, 1,
       8554, false},
      {Ok(R"({"rtsp_url":"rtsp://a","port":[{"service":"rtsp","internal_port":85.5},
             {"service":"rtsps","internal_port":9},5,"rtsp"]})"),
       0, 1, 554, false},
      {Ok(R"({"rtsp_url":"rtsp://a","port":{"service":"rtsp","internal_port":9}})"), 0, 1, 554,
       false},
      {R"({"result":"fail","data":{"rtsp_url":"rtsp://a"}})", 1, 0, 1554, true},
      {"not json", 0, 0, 1554, true},
  };
  Reply(kState, state);
  for (const Case& c : cases) {
    Reply(kConfig, c.config);
    Query(c.startFormat, 554);
    EXPECT_EQ(core.RtspFormat(), c.format) << c.config;
    EXPECT_EQ(core.RtspPort(), c.port) << c.config;
    EXPECT_EQ(RequestCount(kState), c.stateAsked ? 1u : 0u) << c.config;
  }
  // The log is kept across the loop, so this is the total for all fifteen queries.
  EXPECT_EQ(log.Count(">>NorIPCamKestrion<< GetNetworkConfig parse data failed\n"), 2u);
}

TEST_F(NetworkTest, QueriesCarryTheLoginAndNoBody) {
  core.m_csrfToken = L"tok";
  core.m_cookie = L"sid=9";
  // An empty configuration makes the session go on to the state request, so one query shows the
  // headers of both.
  Reply(kConfig, Ok("{}"));
  Reply(kState, Ok(R"({"port":{"rtsp":"554,1"}})"));
  Query(0, 554);
  for (const char* path : {kConfig, kState}) {
    const auto requests = recorder.RequestsTo(path);
    ASSERT_EQ(requests.size(), 1u) << path;
    EXPECT_TRUE(requests[0].body.empty());
    EXPECT_EQ(requests[0].Header("X-csrftoken").value_or(""), "tok");
    EXPECT_EQ(requests[0].Header("Cookie").value_or(""), "sid=9");
  }
}

// With start form 1, an HTTP failure ends the query before the state request. An unreadable body
// with status 200 behaves differently: it clears the form and asks for the state.
TEST_F(NetworkTest, FailedConfigurationRequestLeavesBothValues) {
  Reply(kConfig, "", 500);
  Reply(kState, Ok(R"({"port":{"rtsp":"2554,1"}})"));
  Query(1, 8000);
  EXPECT_EQ(core.RtspFormat(), 1u);
  EXPECT_EQ(core.RtspPort(), 8000u);
  EXPECT_EQ(RequestCount(kState), 0u);
  EXPECT_TRUE(log.Contains(">>VARUvuzEzu<< http request excep error (GetNetworkConfig)\n"));

  // The same failure with start form 0 does reach the state request, which supplies 2554.
  Query(0, 8000);
  EXPECT_EQ(core.RtspPort(), 2554u);
}

// The port is the number before the comma. Out of range falls back to 554 ("65536,"), and letters
// read as 0. A text with no comma, nothing before it or six digits before it leaves the start
// value 777.
TEST_F(NetworkTest, RtspPortTextsOfTheNetworkState) {
  struct Case {
    // Includes its JSON quotes, because it is pasted into the answer as a value.
    std::string rtsp;
    uint32_t port;
  };
  const Case cases[] = {
      {R"("8554,1")", 8554}, {R"("99999,1")", 554}, {R"("-1,0")", 554},     {R"("abc,1")", 0},
      {R"("554")", 777},     {R"(",554")", 777},    {R"("123456,1")", 777}, {R"("")", 777},
      {R"(" 42x,")", 42},    {R"("+7,")", 7},       {R"("65535,")", 65535}, {R"("65536,")", 554},
  };
  Reply(kConfig, Ok("{}"));
  for (const Case& c : cases) {
    Reply(kState, Ok(R"({"port":{"rtsp":)" + c.rtsp + "}}"));
    Query(0, 777);
    EXPECT_EQ(core.RtspPort(), c.port) << c.rtsp;
    EXPECT_EQ(core.GetNetworkState(), 1);
  }
}

// A result of 1 means that an HTTP answer arrived, not that a port was read from it. Only the 404
// at the end gives 0.
TEST_F(NetworkTest, UnreadableNetworkStateStillCounts) {
  for (const std::string& body :
       {Ok(R"({"port":{"rtsp":554}})"), Ok(R"({"port":"rtsp"})"), std::string("{")}) {
    Reply(kState, body);
    DeviceSessionTestAccess::SetRtspPort(core, 777);
    EXPECT_EQ(core.GetNetworkState(), 1) << body;
    EXPECT_EQ(core.RtspPort(), 777u);
  }
  EXPECT_TRUE(
      log.Contains(">>NorIPCamKestrion<< parse data failed(GetGetNetworkState) m_nIndex(2), "
                   "({\"result\":\"success\",\"data\":{\"port\":{\"rtsp\":554}}})\n"));
  Reply(kState, "", 404);
  EXPECT_EQ(core.GetNetworkState(), 0);
  EXPECT_TRUE(log.Contains(">>VARUvuzEzu<< http request excep error (GetGetNetworkState)\n"));
}

// Form 0 lets the query go past the failed configuration step, so both operations report the
// absent client.
TEST_F(NetworkTest, MissingClientKeepsThePort) {
  DeviceSessionTestAccess::DropApiClient(core);
  Query(0, 554);
  EXPECT_EQ(core.RtspPort(), 554u);
  EXPECT_EQ(core.RtspFormat(), 0u);
  EXPECT_TRUE(log.Contains(">>VARUvuzEzu<< http NULL error (GetNetworkConfig)\n"));
  EXPECT_TRUE(log.Contains(">>VARUvuzEzu<< http NULL error (GetGetNetworkState)\n"));
}

}  // namespace
