// The device session against every bundled model of the recorder simulator.
#include <json/json.h>

#include <fstream>
#include <sstream>

#include "recorder_sim/recorder_sim.h"
#include "session_test_support.h"

namespace {

// Parse errors are not reported here: a missing file leaves the value null, and the caller must
// check for an object before reading members.
Json::Value ReadModel(const std::string& name) {
  std::ifstream in(std::string(DEVICE_SESSION_SIM_MODELS_DIR) + "/" + name + ".json");
  std::stringstream text;
  text << in.rdbuf();
  Json::Value model;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::istringstream stream(text.str());
  Json::parseFromStream(builder, stream, &model, &errors);
  return model;
}

// Runs login, the description queries, the RTSP query, keep-alive and logout in one pass for each
// model. The recorder and the core are created inside the loop, so no token or channel count
// carries over to the next model. A failed ASSERT ends the whole test, including the models still
// to come.
TEST(RecorderSimTest, EveryModelIsLoggedInAndDescribed) {
  const std::vector<std::string> models = sim::BundledModels(DEVICE_SESSION_SIM_MODELS_DIR);
  // With no models the loop would check nothing and the test would still pass.
  ASSERT_FALSE(models.empty());
  for (const std::string& name : models) {
    SCOPED_TRACE(name);
    const Json::Value model = ReadModel(name);
    ASSERT_TRUE(model.isObject());
    sim::RecorderOptions options;
    options.model = name;
    options.modelsDir = DEVICE_SESSION_SIM_MODELS_DIR;
    options.user = "admin";
    options.password = "secret";
    sim::Recorder recorder(options);
    recorder.Start();

    CKestrionCore core;
    DeviceSessionTestAccess::Attach(core, recorder.httpPort(), 1, "CH1_0");
    // Success is not one value across these calls: Login, GetDeviceInfo and GetChannelInfo give 0,
    // GetSystemInfo gives 1, and the others return true.
    ASSERT_EQ(core.Login(), 0);
    EXPECT_FALSE(core.m_csrfToken.empty());
    EXPECT_FALSE(core.IsFirstLogin());
    EXPECT_EQ(core.GetSystemInfo(), 1);
    ASSERT_EQ(core.GetDeviceInfo(), 0);
    ASSERT_TRUE(core.GetStreamConfig());
    EXPECT_EQ(core.GetChannelInfo(), 0);
    core.QueryRtspFormatAndPort();
    EXPECT_TRUE(core.CompleteCapabilityRecord(core.MacAddressText()));
    EXPECT_TRUE(core.KeepAlive());

    const DeviceCapability& cap = core.Capability();
    EXPECT_EQ(cap.num_camera, model["channel_num"].asInt());
    EXPECT_EQ(std::string(cap.szDeviceName), model["device_name"].asString());
    EXPECT_NE(cap.dwFirmwareVersion, 0u);
    EXPECT_EQ(core.DeviceTypeText(), model["device_type"].asString());
    // A stream count of zero would let the profile count below match as 0 == 0.
    ASSERT_GT(core.StreamsPerChannel(), 0u);
    EXPECT_EQ(core.ProfileCount(), cap.num_camera * core.StreamsPerChannel());
    // The model's word "query" stands for form 1; another value stands for 0.
    EXPECT_EQ(core.RtspFormat(), model["rtsp_form"].asString() == "query" ? 1u : 0u);
    EXPECT_EQ(core.RtspPort(), recorder.rtspPort());
    EXPECT_NE(cap.byMacAddress[5], 0);

    // Analog channels first, then network cameras, in the recorder's order.
    const std::vector<std::string> keys = recorder.channelKeys();
    ASSERT_GT(core.ProfileChannelTotal(), 0);
    // Keeps keys[k] in range; the session may list fewer channels than the recorder has.
    ASSERT_LE(core.ProfileChannelTotal(), keys.size());
    for (uint32_t k = 0; k < core.ProfileChannelTotal(); ++k) {
      EXPECT_EQ(core.GetChannelKey(k), keys[k]) << k;
      EXPECT_EQ(core.ChannelTable()->pEntries[k].dwHaveVideo, 1u) << k;
    }
    EXPECT_TRUE(core.Logout());
    recorder.Stop();
  }
}

TEST(RecorderSimTest, LapsedLoginIsRenewed) {
  sim::RecorderOptions options;
  options.modelsDir = DEVICE_SESSION_SIM_MODELS_DIR;
  options.user = "admin";
  options.password = "secret";
  sim::Recorder recorder(options);
  recorder.Start();
  CKestrionCore core;
  DeviceSessionTestAccess::Attach(core, recorder.httpPort(), 1, "CH1_0");
  ASSERT_EQ(core.Login(), 0);
  const std::wstring first = core.m_csrfToken;
  // The result 1 confirms that exactly the session opened by this login was dropped.
  ASSERT_EQ(recorder.ExpireSessions(), 1);

  EXPECT_FALSE(core.KeepAlive());
  EXPECT_EQ(core.GetDeviceInfo(), 1);
  // GetDeviceInfo has just failed, and the client still holds the recorder's answer to it. The
  // renewal works from that text, so no other request may come between. The copy also stays
  // available for the failure message.
  const std::string answer(core.HttpClient()->ResponseBody());
  EXPECT_TRUE(core.TryRegetLoginToken(answer)) << answer;
  // A different token shows that a new login took place, and the repeated device query shows that
  // it is accepted.
  EXPECT_NE(core.m_csrfToken, first);
  EXPECT_EQ(core.GetDeviceInfo(), 0);
  recorder.Stop();
}

// Attach logs in with "secret" while this recorder expects "other". The token must stay empty
// after the refusal.
TEST(RecorderSimTest, WrongPasswordIsRecognised) {
  sim::RecorderOptions options;
  options.modelsDir = DEVICE_SESSION_SIM_MODELS_DIR;
  options.user = "admin";
  options.password = "other";
  sim::Recorder recorder(options);
  recorder.Start();
  CKestrionCore core;
  DeviceSessionTestAccess::Attach(core, recorder.httpPort(), 1, "CH1_0");
  EXPECT_NE(core.Login(), 0);
  EXPECT_TRUE(core.m_csrfToken.empty());
  recorder.Stop();
}

}  // namespace
