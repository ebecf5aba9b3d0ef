// The configuration operations against every bundled model of the recorder
// simulator: each write is accepted and read back, and the settings reads of
// two connections share one recorder read per stream.
#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "entry/ks_global_data.h"
#include "ipcamx/attribute_records.h"
#include "ipcamx/video_setting.h"
#include "recorder_sim/recorder_sim.h"
#include "session_test_support.h"

namespace {

sim::RecorderOptions Options(const std::string& model) {
  sim::RecorderOptions options;
  options.model = model;
  options.modelsDir = CONFIG_SIM_MODELS_DIR;
  options.user = "admin";
  options.password = "secret";
  return options;
}

void Describe(CKestrionCore& core, const sim::Recorder& recorder, int32_t index,
              const char* token) {
  DeviceSessionTestAccess::Attach(core, recorder.httpPort(), index, token);
  ASSERT_EQ(core.Login(), 0);
  ASSERT_EQ(core.GetDeviceInfo(), 0);
  ASSERT_TRUE(core.GetStreamConfig());
}

struct Settings {
  VideoSetting setting;
  int32_t bitrates[VideoSetting::kMaxStreams];
  int32_t modes[VideoSetting::kMaxStreams];
};

std::unique_ptr<Settings> Read(CKestrionCore& core) {
  auto s = std::make_unique<Settings>();
  std::memset(s.get(), 0, sizeof(Settings));
  EXPECT_TRUE(core.GetVideoSetting(&s->setting, s->bitrates, s->modes));
  return s;
}

size_t Count(const std::vector<sim::LoggedRequest>& log, const std::string& path) {
  return static_cast<size_t>(std::count_if(log.begin(), log.end(), [&](const auto& r) {
    return r.requestLine.find(" " + path + " ") != std::string::npos;
  }));
}

TEST(ConfigSimTest, EveryModelTakesEachWriteAndReadsItBack) {
  const std::vector<std::string> models = sim::BundledModels(CONFIG_SIM_MODELS_DIR);
  ASSERT_FALSE(models.empty());
  for (const std::string& name : models) {
    SCOPED_TRACE(name);
    sim::Recorder recorder(Options(name));
    recorder.Start();
    CKestrionCore core;
    Describe(core, recorder, 1, "CH1_0");

    // Stream: a new frame rate on the main stream.
    const auto before = Read(core);
    ASSERT_GE(before->setting.stream_count, 1);
    VideoSetting wanted = before->setting;
    wanted.stream_count = 1;
    const int32_t fps = before->setting.stream[0].cbr_fps == 10 ? 12 : 10;
    wanted.stream[0].cbr_fps = wanted.stream[0].vbr_fps = fps;
    wanted.stream[0].alt_fps_1 = wanted.stream[0].alt_fps_2 = fps;
    ASSERT_TRUE(core.SetVideoSetting(&wanted));
    const auto after = Read(core);
    EXPECT_EQ(after->setting.stream[0].cbr_fps, fps);
    EXPECT_EQ(after->setting.stream[0].width, before->setting.stream[0].width);
    EXPECT_EQ(after->setting.stream[0].codec_id, before->setting.stream[0].codec_id);

    // Colour, host scale.
    ColorAttribute colour{};
    colour.brightness = 100;
    colour.contrast = static_cast<uint8_t>(-8);
    colour.hue = 5;
    colour.saturation = 20;
    colour.sharpness = 9;
    ASSERT_TRUE(core.SetCameraAttribute(0, colour, false));
    ColorAttribute back{};
    uint32_t mask = 0;
    ASSERT_TRUE(core.GetCameraAttribute(0, &back, &mask, false));
    EXPECT_EQ(mask, 0x1Fu);
    EXPECT_EQ(std::memcmp(&back.brightness, &colour.brightness, 5), 0);

    // Motion: one cell off, detection off.
    int32_t on = 0;
    int32_t sensitivity = 0;
    uint8_t region[1600] = {};
    ASSERT_TRUE(core.GetMotionSetting(&on, &sensitivity, region));
    region[45] = 0;
    ASSERT_TRUE(core.SetMotionSetting(region, false, sensitivity + 1));
    uint8_t region2[1600] = {};
    int32_t on2 = 7;
    int32_t sensitivity2 = 0;
    ASSERT_TRUE(core.GetMotionSetting(&on2, &sensitivity2, region2));
    EXPECT_EQ(on2, 0);
    EXPECT_EQ(sensitivity2, sensitivity + 1);
    EXPECT_EQ(std::memcmp(region, region2, sizeof(region)), 0);

    // Recording off and on again; the stream mode stays.
    uint32_t sw = 9;
    uint32_t mode = 9;
    uint8_t pre = 9;
    ASSERT_TRUE(core.GetRecordConfig(0, &sw, &mode, &pre));
    ASSERT_TRUE(core.SetRecordConfig(0, 2));
    uint32_t sw2 = 9;
    uint32_t mode2 = 9;
    uint8_t pre2 = 9;
    ASSERT_TRUE(core.GetRecordConfig(0, &sw2, &mode2, &pre2));
    EXPECT_EQ(sw2, 0u);
    EXPECT_EQ(mode2, mode);
    EXPECT_EQ(pre2, pre);

    // Key frame and device name.
    EXPECT_TRUE(core.RegetKeyFrame());
    EXPECT_EQ(recorder.forcedKeyFrames("CH1", 0), 1);
    ASSERT_TRUE(core.SetDeviceName("Gate \"A\""));
    Json::Value state;
    ASSERT_TRUE(Json::Reader().parse(recorder.StateJson(), state));
    EXPECT_EQ(state["device_name"].asString(), "Gate \"A\"");

    CKSGlobalData::RemoveData(&core);
    EXPECT_TRUE(core.Logout());
    recorder.Stop();
  }
}

TEST(ConfigSimTest, TwoConnectionsWithinFiveSecondsCostOneReadPerStream) {
  sim::Recorder recorder(Options("nvr8-dual"));
  recorder.Start();
  CKestrionCore first;
  CKestrionCore second;
  Describe(first, recorder, 1, "CH1_0");
  Describe(second, recorder, 2, "CH2_1");
  DeviceSessionTestAccess::SetCameraIndex(second, 1);
  recorder.ClearRequestLog();

  // A settings page: the full read, then the condensed view of each stream.
  for (CKestrionCore* core : {&first, &second}) {
    Read(*core);
    for (uint32_t stream : {0u, 1u}) {
      CamRes2Info info{};
      info.stream_no = stream;
      EXPECT_TRUE(core->GetCameraRes2(&info));
    }
  }
  const auto log = recorder.requestLog();
  EXPECT_EQ(Count(log, "/API/StreamConfig/MainStream/Get"), 1u);
  EXPECT_EQ(Count(log, "/API/StreamConfig/SubStream/Get"), 1u);

  CKSGlobalData::RemoveData(&first);
  first.Logout();
  second.Logout();
  recorder.Stop();
}

}  // namespace
