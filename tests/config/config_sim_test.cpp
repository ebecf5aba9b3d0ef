// The configuration operations against every bundled model of the recorder
// simulator: each write is accepted and read back, and the settings reads of
// two connections share one recorder read per stream.
#include <json/json.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "entry/ks_global_data.h"
#include "host/nor_kestrion_object.h"
#include "ipcamx/attribute_records.h"
#include "ipcamx/interfaces.h"
#include "ipcamx/video_setting.h"
#include "recorder_sim/recorder_sim.h"
#include "session_test_support.h"

namespace {

// The recorders of these tests differ only in their model; the user and the password are the same
// for each.
sim::RecorderOptions Options(const std::string& model) {
  sim::RecorderOptions options;
  options.model = model;
  options.modelsDir = CONFIG_SIM_MODELS_DIR;
  options.user = "admin";
  options.password = "secret";
  return options;
}

// The recorder has to be started first, because its port is read here. The core then needs this
// order: attach, log in, read the device information and load the stream configuration. A failing
// ASSERT leaves only this function, and the calling test goes on.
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

// The record is cleared first, so entries the core does not fill read as 0. A failed read is
// reported but the record is returned all the same.
std::unique_ptr<Settings> Read(CKestrionCore& core) {
  auto s = std::make_unique<Settings>();
  std::memset(s.get(), 0, sizeof(Settings));
  EXPECT_TRUE(core.GetVideoSetting(&s->setting, s->bitrates, s->modes));
  return s;
}

// The path is searched with a space on each side, as it stands in a request line, so a longer path
// that merely begins the same way is not counted.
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
    // Each model gets a recorder and a core of its own, so settings written for one cannot show up
    // in the next.
    sim::Recorder recorder(Options(name));
    recorder.Start();
    CKestrionCore core;
    Describe(core, recorder, 1, "CH1_0");

    // Stream: a new frame rate on the main stream.
    const auto before = Read(core);
    ASSERT_GE(before->setting.stream_count, 1);
    VideoSetting wanted = before->setting;
    // Limits the write to the main stream; the record still carries the other entries that were
    // read.
    wanted.stream_count = 1;
    // The new rate must differ from the present one, or the read back would prove nothing: a
    // stream at 10 is set to 12, any other to 10.
    const int32_t fps = before->setting.stream[0].cbr_fps == 10 ? 12 : 10;
    // All four copies of the rate are changed together, so the result does not hang on which copy
    // the write takes.
    wanted.stream[0].cbr_fps = wanted.stream[0].vbr_fps = fps;
    wanted.stream[0].alt_fps_1 = wanted.stream[0].alt_fps_2 = fps;
    ASSERT_TRUE(core.SetVideoSetting(&wanted));
    const auto after = Read(core);
    EXPECT_EQ(after->setting.stream[0].cbr_fps, fps);
    // A stream write sends the whole set of members, so size and codec are checked to have
    // survived a change of the rate alone.
    EXPECT_EQ(after->setting.stream[0].width, before->setting.stream[0].width);
    EXPECT_EQ(after->setting.stream[0].codec_id, before->setting.stream[0].codec_id);

    // Colour, host scale.
    ColorAttribute colour{};
    colour.brightness = 100;
    // Negative offsets are kept in unsigned bytes: -8 is stored as 248.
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
    // One more than the value just read, so the sensitivity changes whatever the model started
    // with.
    ASSERT_TRUE(core.SetMotionSetting(region, false, sensitivity + 1));
    uint8_t region2[1600] = {};
    // Starts at 7, so the 0 expected for detection off has to come from the read.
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
    // Monitor mode 2 turns recording off. The request also carries the stream mode and prerecord,
    // so both have to go out with their present values or the write would change them.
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
    // The core was attached with token CH1_0, so the forced key frame has to land on the main
    // stream of CH1, and exactly once.
    EXPECT_EQ(recorder.forcedKeyFrames("CH1", 0), 1);
    // The quotes have to be escaped on the way out; the name is then looked up in the simulator's
    // own state.
    ASSERT_TRUE(core.SetDeviceName("Gate \"A\""));
    Json::Value state;
    ASSERT_TRUE(Json::Reader().parse(recorder.StateJson(), state));
    EXPECT_EQ(state["device_name"].asString(), "Gate \"A\"");

    // The shared data is removed by the core's address, so this has to happen while the core still
    // exists.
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
  // The second connection belongs to camera 1, so the shared read has to serve different cameras
  // and not just repeat one answer.
  DeviceSessionTestAccess::SetCameraIndex(second, 1);
  // Describe has already loaded the stream configuration, so the log is cleared to count only what
  // the two settings pages cost.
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
  // The pages ask for two full records and four condensed views, yet each stream is fetched once.
  // The loop does not pause, so it stays within the time during which a read is shared.
  EXPECT_EQ(Count(log, "/API/StreamConfig/MainStream/Get"), 1u);
  EXPECT_EQ(Count(log, "/API/StreamConfig/SubStream/Get"), 1u);

  CKSGlobalData::RemoveData(&first);
  first.Logout();
  second.Logout();
  recorder.Stop();
}

// The host's interface operations on top of the core, as a settings page
// uses them.
TEST(ConfigSimTest, HostInterfacesReadAndWriteThroughTheCore) {
  sim::Recorder recorder(Options("nvr8-dual"));
  recorder.Start();
  CKestrionCore core;
  Describe(core, recorder, 1, "CH1_0");
  CNorKestrionObject root(&core);
  // The interface pointers are taken from the object only after they have been published.
  root.PublishInterfaces();
  IIPCamXVideo* video = root.m_pVideo;
  IIPCamXConnection* connection = root.m_pConnection;
  IIPCamXIOCtrl* io = root.m_pIOCtrl;
  recorder.ClearRequestLog();

  // Attributes through the "extra" records: one device read for both.
  CameraAttributeRecord extra{};
  extra.option_no = CameraAttributeRecord::kSharpness;
  // Command 91 reads the one attribute named by option_no, and 92 writes it.
  ASSERT_TRUE(video->Extend(91, &extra, 0));
  EXPECT_EQ(extra.enable, 1u);
  EXPECT_EQ(extra.value, 128u);  // raw scale
  extra.option_no = CameraAttributeRecord::kHue;
  ASSERT_TRUE(video->Extend(91, &extra, 0));
  // The read for sharpness fetched the whole colour record, and hue is served from it without a
  // second request.
  EXPECT_EQ(Count(recorder.requestLog(), "/API/ChannelConfig/Color/Get"), 1u);
  extra.value = 140;
  ASSERT_TRUE(video->Extend(92, &extra, 0));
  ColorAttribute colour{};
  uint32_t mask = 0;
  ASSERT_TRUE(core.GetCameraAttribute(0, &colour, &mask, true));
  EXPECT_EQ(colour.hue, 140);
  // Writing hue alone must leave the other attributes as they were; sharpness still has its 128.
  EXPECT_EQ(colour.sharpness, 128);

  // A resolution change on the sub stream, seen by the next condensed read.
  SetCamResRequest res{};
  res.width = 352;
  res.height = 288;
  res.quality = 6;
  res.stream_no = 1;
  ASSERT_TRUE(video->Extend(111, &res, 0));
  CamRes2Info info{};
  info.stream_no = 1;
  // The condensed read has to show the new size at once, so a record kept from before the write
  // must not be used here.
  ASSERT_TRUE(video->Extend(174, &info, 0));
  EXPECT_EQ(info.width, 352);
  EXPECT_EQ(info.height, 288);
  // Stream numbers start at 0 and this recorder has two streams, so 2 is the first one refused.
  res.stream_no = 2;
  EXPECT_FALSE(video->Extend(111, &res, 0));

  // The full record through 328, written back whole through 327.
  std::vector<uint8_t> request(0x28 + sizeof(VideoSetting), 0);
  ASSERT_TRUE(video->Extend(328, request.data(), 0));
  VideoSetting setting;
  std::memcpy(&setting, request.data() + 0x28, sizeof(setting));
  EXPECT_EQ(setting.stream_count, 2);
  setting.stream[0].cbr_fps = setting.stream[0].vbr_fps = 20;
  std::vector<uint8_t> write(0x10 + sizeof(VideoSetting), 0);
  std::memcpy(write.data() + 0x10, &setting, sizeof(setting));
  ASSERT_TRUE(video->Extend(327, write.data(), 0));
  CamRes2Info main{};
  ASSERT_TRUE(video->Extend(174, &main, 0));
  EXPECT_EQ(main.fps, 20);
  // Command 22 asks for a key frame, and the recorder must have counted one for the main stream.
  EXPECT_TRUE(video->Extend(22, &main, 0));
  EXPECT_EQ(recorder.forcedKeyFrames("CH1", 0), 1);

  // Recording, device name.
  uint8_t record[256] = {};
  // The monitor mode is read from offset 0x18 of the buffer, where 2 means recording off.
  const uint32_t off = 2;
  std::memcpy(record + 0x18, &off, sizeof(off));
  EXPECT_TRUE(connection->Extend(283, record, 0));
  ASSERT_TRUE(connection->Extend(284, record, 0));
  // After the read the buffer holds the record switch at 0xAC, the stream mode at 0xB0, where 1 is
  // dual stream, and prerecord at 0xB4.
  EXPECT_EQ(U32At(record, 0xAC), 0u);
  EXPECT_EQ(U32At(record, 0xB0), 1u);
  EXPECT_EQ(record[0xB4], 1);
  std::vector<uint8_t> onvifName(0x1A8 + 64, 0);
  // The name begins at offset 0x1A8 and has 64 bytes of room, its final zero included. The
  // backslash has to be escaped to arrive as a single one.
  std::strcpy(reinterpret_cast<char*>(onvifName.data() + 0x1A8), "Back \\ door");
  ASSERT_TRUE(connection->Extend(323, onvifName.data(), 0));
  Json::Value state;
  ASSERT_TRUE(Json::Reader().parse(recorder.StateJson(), state));
  EXPECT_EQ(state["device_name"].asString(), "Back \\ door");
  uint32_t adjustable = 0;
  EXPECT_TRUE(connection->GetIPCamAttrAdj(&adjustable, 0, 0));
  EXPECT_EQ(adjustable, 0x3Eu);

  // Outputs: pin 4 is refused before any request; the output side reports 1.
  recorder.ClearRequestLog();
  EXPECT_FALSE(io->SetOutputPinValue(4, 1, 0, 0));
  EXPECT_TRUE(io->SetOutputPinValue(1, 1, 0, 0));
  // Two calls were made and one request is counted, so the refused pin never reached the recorder.
  EXPECT_EQ(Count(recorder.requestLog(), "/API/PreviewChannel/ManualAlarm/Set"), 1u);
  uint32_t outMask = 0;
  uint32_t outValue = 0;
  EXPECT_TRUE(io->GetEnabled(0, &outMask, &outValue, 0, 0));
  EXPECT_EQ(outValue, 1u);
  uint32_t inMask = 0;
  ASSERT_TRUE(io->GetEnabled(1, &inMask, &outValue, 0, 0));
  // The first argument picks the side, 0 for outputs and 1 for inputs. 0xF has one bit for each of
  // four inputs, all enabled at the start.
  EXPECT_EQ(outValue, 0xFu);
  // 0x5 keeps inputs 0 and 2 enabled and turns 1 and 3 off, which the next read has to confirm.
  EXPECT_TRUE(io->SetEnabled(1, 0, 0x5, 0, 0));
  ASSERT_TRUE(io->GetEnabled(1, &inMask, &outValue, 0, 0));
  EXPECT_EQ(outValue, 0x5u);

  CKSGlobalData::RemoveData(&core);
  core.Logout();
  recorder.Stop();
}

}  // namespace
