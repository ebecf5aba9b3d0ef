// The configuration operations of a core against the loopback recorder
// fixture: what they send, what they read, and the shared stream-data cache.
#include <json/json.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include "entry/ks_global_data.h"
#include "ipcamx/attribute_records.h"
#include "ipcamx/video_setting.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "session_test_support.h"

namespace {

constexpr char kMainGet[] = "/API/StreamConfig/MainStream/Get";
constexpr char kSubGet[] = "/API/StreamConfig/SubStream/Get";
constexpr char kMainSet[] = "/API/StreamConfig/MainStream/Set";
constexpr char kSubSet[] = "/API/StreamConfig/SubStream/Set";

// The streams argument is pasted in unquoted, so it must itself be the text of a JSON array.
std::string Device(const char* streams) {
  return std::string(R"({"channel_num":2,"analog_channel_num":0,"device_type":"NR-T",)"
                     R"("stream_profile":{"items":)") +
         streams + "}}";
}

// The interval 40, bit rate 2048 and quality Medium are the same for each stream built here, and
// tests below expect values derived from them.
std::string Stream(const char* codec, const char* resolution, int fps, const char* control) {
  return platform::Format(
      R"({"video_encode_type":"%s","resolution":"%s","fps":%d,"i_frame_interval":40,)"
      R"("bitrate_control":"%s","bitrate":2048,"bitrate_mode":"PreDefined",)"
      R"("video_quality":"Medium","audio":false})",
      codec, resolution, fps, control);
}

// Both channels get the same stream, so cameras 0 and 1 read equal settings.
std::string StreamAnswer(const std::string& stream) {
  return Ok(R"({"channel_info":{"CH1":)" + stream + R"(,"CH2":)" + stream + "}}");
}

// Uses EXPECT_TRUE because the fatal ASSERT forms can't be used in a function that returns a
// value. A body that doesn't parse is printed and marks the test as failed, but the caller carries
// on.
Json::Value BodyOf(const fixture::Request& request) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  EXPECT_TRUE(
      reader->parse(request.body.data(), request.body.data() + request.body.size(), &root, &errors))
      << request.body;
  return root;
}

// Adds a clock under test control and an optional second core to the core, recorder and log
// inherited from SessionTest.
class ConfigTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // Time stands still unless a test moves tick, so cache ages are exact and don't depend on how
    // fast the test runs.
    platform::SetTickSourceForTest([this] { return tick.load(); });
  }
  void TearDown() override {
    // The cache is reached through static functions and outlives a core, so entries left here
    // could serve the next test. This must happen while both cores still exist.
    CKSGlobalData::RemoveData(&core);
    if (other) CKSGlobalData::RemoveData(other.get());
    // The installed lambda captures this fixture and has to be removed before the fixture is
    // destroyed.
    platform::SetTickSourceForTest(nullptr);
  }

  // Two channels; the profile list from the same answers the settings read.
  void Load(CKestrionCore& target, const char* streams = R"(["MainStream","SubStream"])") {
    Reply("/API/Login/DeviceInfo/Get", Ok(Device(streams)));
    // The two streams differ in codec, size and rate control, so a test can tell which one it got.
    // The sub stream also uses the other spellings: a resolution with spaces, and 25000 for 25
    // frames per second.
    Reply(kMainGet, StreamAnswer(Stream("H.264", "1920x1080", 25, "CBR")));
    Reply(kSubGet, StreamAnswer(Stream("H.265", "704 x 576", 25000, "VBR")));
    Reply(kMainSet, Ok("{}"));
    Reply(kSubSet, Ok("{}"));
    ASSERT_EQ(target.GetDeviceInfo(), 0);
    ASSERT_TRUE(target.GetStreamConfig());
    // Drops the requests made by the two calls above, so that counts in a test start at zero.
    // Loading a second core therefore also resets what the first one has sent.
    recorder.ClearRequests();
  }

  // Attaches a second core to the same recorder, but for camera 1 and under the next index. The
  // fixture owns it, so the reference is valid until the next call or the end of the test.
  CKestrionCore& Other(const char* token = "CH2_0") {
    other = std::make_unique<CKestrionCore>();
    DeviceSessionTestAccess::Attach(*other, recorder.port(), kIndex + 1, token);
    DeviceSessionTestAccess::SetCameraIndex(*other, 1);
    return *other;
  }

  struct Read {
    bool ok;
    VideoSetting setting;
    int32_t bitrates[VideoSetting::kMaxStreams];
    int32_t modes[VideoSetting::kMaxStreams];
  };
  static std::unique_ptr<Read> ReadSettings(CKestrionCore& target) {
    auto r = std::make_unique<Read>();
    // Stream entries and array elements that the call doesn't fill read as zero instead of
    // leftover memory.
    std::memset(r.get(), 0, sizeof(Read));
    r->ok = target.GetVideoSetting(&r->setting, r->bitrates, r->modes);
    return r;
  }

  // A read that finds nothing in the cache adds 2 on a device with both streams, one request for
  // each.
  size_t Reads() const { return RequestCount(kMainGet) + RequestCount(kSubGet); }

  // Atomic because reader threads query the clock while another thread advances it.
  std::atomic<uint32_t> tick{100000};
  std::unique_ptr<CKestrionCore> other;
};

TEST_F(ConfigTest, ReadFillsBothStreams) {
  Load(core);
  const auto r = ReadSettings(core);
  ASSERT_TRUE(r->ok);
  EXPECT_EQ(r->setting.camera_index, 0);
  ASSERT_EQ(r->setting.stream_count, 2);
  // In this structure H.264 reads as 6 and H.265 as 28, while CBR reads as rate control 2.
  EXPECT_EQ(r->setting.stream[0].codec_id, 6);
  EXPECT_EQ(r->setting.stream[0].width, 1920);
  EXPECT_EQ(r->setting.stream[0].rate_control, 2);
  EXPECT_EQ(r->setting.stream[1].codec_id, 28);
  EXPECT_EQ(r->setting.stream[1].height, 576);
  EXPECT_EQ(r->bitrates[1], 2048);
  EXPECT_EQ(r->modes[1], 0);
  EXPECT_EQ(Reads(), 2u);
  EXPECT_EQ(recorder.RequestsTo(kMainGet)[0].body, "");
}

TEST_F(ConfigTest, CacheIsSharedForFiveSecondsAndInvalidatedByAWrite) {
  Load(core);
  CKestrionCore& second = Other();
  Load(second);
  ASSERT_TRUE(ReadSettings(core)->ok);
  EXPECT_EQ(Reads(), 2u);

  // Another camera of the same recorder: served from the cache.
  tick += 5000;
  // The data was stamped at 100000 and the clock is now at 105000. An age of exactly 5000 ms is
  // still fresh, so the count stays at 2.
  const auto cached = ReadSettings(second);
  ASSERT_TRUE(cached->ok);
  // The answer was fetched by the other core, yet the index is this core's own: the cache holds
  // the recorder's answer, and the camera is applied when it is read.
  EXPECT_EQ(cached->setting.camera_index, 1);
  EXPECT_EQ(cached->setting.stream_count, 2);
  EXPECT_EQ(cached->setting.stream[1].codec_id, 28);
  EXPECT_EQ(Reads(), 2u);
  EXPECT_TRUE(
      log.Contains(">>VARUvuzEzu<< CKestrionCore::GetVideoSetting MAIN stream data by CACHE"));
  EXPECT_TRUE(
      log.Contains(">>VARUvuzEzu<< CKestrionCore::GetVideoSetting SUB stream data by CACHE"));

  tick += 1;  // 5001 ms after the stamp
  ASSERT_TRUE(ReadSettings(second)->ok);
  EXPECT_EQ(Reads(), 4u);

  // A write invalidates only its own stream.
  VideoSetting wanted;
  std::memset(&wanted, 0, sizeof(wanted));
  // A count of 1 limits the write to the main stream, so only that slot may become invalid.
  wanted.stream_count = 1;
  wanted.stream[0].rate_control = 2;
  wanted.stream[0].quality = 3;
  ASSERT_TRUE(core.SetVideoSetting(&wanted));
  EXPECT_EQ(RequestCount(kMainSet), 1u);
  ASSERT_TRUE(ReadSettings(core)->ok);
  // The first read, the one after expiry and the one after the write make 3. The sub stream skips
  // the last because its slot is still fresh.
  EXPECT_EQ(RequestCount(kMainGet), 3u);
  EXPECT_EQ(RequestCount(kSubGet), 2u);
}

TEST_F(ConfigTest, ConcurrentReadsWhileTheEntryIsInvalidatedAndRemoved) {
  Load(core);
  CKestrionCore& second = Other();
  Load(second);
  std::atomic<bool> stop{false};
  std::atomic<int> failures{0};
  // Both readers check that each result is complete, so data freed or replaced during a read would
  // show up as a wrong count or width. Failures go into an atomic counter that the main thread
  // examines after the joins.
  auto reader = [&](CKestrionCore* target) {
    for (int i = 0; i < 40; ++i) {
      const auto r = ReadSettings(*target);
      if (!r->ok || r->setting.stream_count != 2 || r->setting.stream[0].width != 1920) {
        ++failures;
      }
    }
  };
  std::thread churn([&] {
    // Runs until both readers are done. It invalidates one core's main stream, removes the other's
    // data and moves the clock by 7 ms a round, so reads meet cached, expired and missing data in
    // varying order.
    while (!stop) {
      CKSGlobalData::InvalidateStreamData(&core, 0);
      CKSGlobalData::RemoveData(&second);
      tick += 7;
      std::this_thread::yield();
    }
  });
  std::thread a(reader, &core);
  std::thread b(reader, &second);
  a.join();
  b.join();
  stop = true;
  churn.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(ConfigTest, AnotherUserNameGetsItsOwnEntry) {
  Load(core);
  CKestrionCore& second = Other();
  // Changed before the first settings read, since the user name takes part in choosing the cache
  // entry. Each core then fetches both streams itself: 2 + 2 = 4.
  std::strcpy(DeviceSessionTestAccess::ConnInfo(second).szUserName, "viewer");
  Load(second);
  ASSERT_TRUE(ReadSettings(core)->ok);
  ASSERT_TRUE(ReadSettings(second)->ok);
  EXPECT_EQ(Reads(), 4u);
}

TEST_F(ConfigTest, FailedReadLeavesTheSlotAndFailedParseIsNotCounted) {
  Load(core);
  ASSERT_TRUE(ReadSettings(core)->ok);
  // More than the 5000 ms lifetime, so the next read must go to the recorder and meet the error.
  tick += 6000;
  Reply(kMainGet, "busy", 500);
  EXPECT_FALSE(ReadSettings(core)->ok);
  EXPECT_TRUE(
      log.Contains(">>VARUvuzEzu<< http request excep error (GetVideoSetting) "
                   "(/API/StreamConfig/MainStream/Get)"));
  {
    // Held for as long as the entry pointer is used, since another thread could otherwise remove
    // the entry.
    std::lock_guard<std::recursive_mutex> guard(CKSGlobalData::Lock());
    const KSGlobalDataItem* item = CKSGlobalData::FindEntry(&core);
    ASSERT_NE(item, nullptr);
    // The expired data is still in place: a failed request doesn't clear the slot.
    EXPECT_NE(item->slot[0].data, nullptr);
  }

  // A fresh answer that does not parse fails the read with its code.
  Reply(kMainGet, Ok(R"({"channel_info":{"CH1":{"video_encode_type":1}}})"));
  EXPECT_FALSE(ReadSettings(core)->ok);
  EXPECT_TRUE(log.Contains(">>VARUvuzEzu<< parse response failed (GetVideoSetting) ret = (-4)"));
  // Cached, it only leaves the stream uncounted: the sub stream takes entry 0.
  const auto r = ReadSettings(core);
  EXPECT_TRUE(r->ok);
  EXPECT_EQ(r->setting.stream_count, 1);
  EXPECT_EQ(r->setting.stream[0].codec_id, 28);
  // The good read, the 500 and the answer that didn't parse make 3; the last read took that same
  // answer from the cache.
  EXPECT_EQ(RequestCount(kMainGet), 3u);
}

TEST_F(ConfigTest, CameraRes2CondensesOneStream) {
  Load(core);
  CamRes2Info info{};
  // The recorder has only two channels, yet the call succeeds, so this number does not select the
  // channel.
  info.camera = 7;
  info.stream_no = 1;
  ASSERT_TRUE(core.GetCameraRes2(&info));
  // The numbering differs from VideoSetting: H.265 is 4 here instead of 28, and rate control is 2
  // for VBR and 1 for CBR, where VideoSetting has 2 for CBR.
  EXPECT_EQ(info.codec_type, 4);
  EXPECT_EQ(info.width, 704);
  EXPECT_EQ(info.height, 576);
  EXPECT_EQ(info.fps, 25);  // 25000 stored
  EXPECT_EQ(info.gop, 40);
  EXPECT_EQ(info.rate_control, 2);
  // The bit rate goes only into the field that matches the rate control; the other one is zero.
  EXPECT_EQ(info.cbr_bitrate, 0);
  EXPECT_EQ(info.vbr_bitrate, 2048);
  EXPECT_EQ(info.quality, 3u);
  EXPECT_EQ(info.stream_no_out, 1u);

  info.stream_no = 0;
  // The same structure is passed again, so values from the sub stream must be overwritten.
  ASSERT_TRUE(core.GetCameraRes2(&info));
  EXPECT_EQ(info.rate_control, 1);
  EXPECT_EQ(info.cbr_bitrate, 2048);
}

TEST_F(ConfigTest, MainStreamOnlyDevice) {
  Load(core, R"(["MainStream"])");
  const auto r = ReadSettings(core);
  ASSERT_TRUE(r->ok);
  EXPECT_EQ(r->setting.stream_count, 1);
  CamRes2Info info{};
  info.stream_no = 1;
  // Stream numbers start at 0, so with one stream the number 1 is already out of range.
  EXPECT_FALSE(core.GetCameraRes2(&info));
  EXPECT_TRUE(
      log.Contains("CKestrionCore::GetCameraRes2 return FALSE - error stream no. (1) "
                   "streamcount(1)"));
  // Codec 3 is accepted for a stream that exists, so the missing sub stream is what gets this call
  // refused.
  CKestrionCore::StreamConfigParams params{0, 1, 3, 640, 480, 25, 0, 1, 0, 0, 3};
  EXPECT_FALSE(core.SetStreamConfig(params));
  EXPECT_EQ(RequestCount(kSubSet), 0u);
}

TEST_F(ConfigTest, SetVideoSettingFillsWhatTheHostLeftEmpty) {
  Load(core);
  VideoSetting wanted;
  // Zero means that the host left a field empty, which is what makes the write fall back on the
  // device's current values.
  std::memset(&wanted, 0, sizeof(wanted));
  wanted.stream_count = 2;
  // Written as H.265, although reading an H.265 stream back gives 28.
  wanted.stream[0].codec_id = 29;
  wanted.stream[0].rate_control = 1;
  // The frame rate is given in thousandths: 25000 is sent as 25.
  wanted.stream[0].alt_fps_1 = 25000;
  // Sent as custom_bitrate and switches the mode to UserDefined, while the plain bitrate keeps the
  // device's 2048.
  wanted.stream[0].alt_bitrate_2 = 3000;
  wanted.stream[0].gop = 30;
  // The scale runs downwards: 5 is sent as Lower, and the 1 of the second stream as Highest.
  wanted.stream[0].quality = 5;
  wanted.stream[1].codec_id = 1;  // unknown: the current codec
  wanted.stream[1].width = 640;   // height 0: both current
  wanted.stream[1].quality = 1;
  ASSERT_TRUE(core.SetVideoSetting(&wanted));

  const auto main = recorder.RequestsTo(kMainSet);
  ASSERT_EQ(main.size(), 1u);
  EXPECT_EQ(main[0].body,
            R"({"version":"1.0","data":{"channel_info":{"CH1":{"stream_type":"Normal",)"
            R"("video_encode_type":"H.265","resolution":"1920 x 1080","bitrate_control":"VBR",)"
            R"("fps":25,"bitrate_mode":"UserDefined","bitrate":2048,"custom_bitrate":3000,)"
            R"("i_frame_interval":30,"video_quality":"Lower"}}}})");
  const auto sub = recorder.RequestsTo(kSubSet);
  ASSERT_EQ(sub.size(), 1u);
  // No rate control asked for: the current one (VBR), no custom bit rate, no
  // frame rate and no key-frame interval.
  EXPECT_EQ(sub[0].body,
            R"({"version":"1.0","data":{"channel_info":{"CH1":{"stream_type":"Normal",)"
            R"("video_encode_type":"H.265","resolution":"704 x 576","bitrate_control":"VBR",)"
            R"("bitrate":2048,"video_quality":"Highest"}}}})");
  // Both lines come from the second stream, whose frame rate and interval are zero; they report
  // the omission and don't stop the write.
  EXPECT_TRUE(log.Contains("SetVideoSetting FPS error"));
  EXPECT_TRUE(log.Contains("SetVideoSetting GOP=0 NO SET GOP ON DEVICE local_set(0) device(40)"));

  // A failed read writes nothing.
  tick += 6000;
  // The cache has expired by now, so the write has to fetch the current settings first. Without
  // them the gaps can't be filled, and neither stream is sent.
  Reply(kMainGet, "x", 500);
  recorder.ClearRequests();
  EXPECT_FALSE(core.SetVideoSetting(&wanted));
  EXPECT_EQ(RequestCount(kMainSet) + RequestCount(kSubSet), 0u);
}

TEST_F(ConfigTest, SetStreamConfigRefusals) {
  Load(core);
  // The third value is the codec, and 1 is not one that can be written.
  CKestrionCore::StreamConfigParams params{0, 0, 1, 640, 480, 25, 0, 0, 0, 0, 3};
  EXPECT_FALSE(core.SetStreamConfig(params));
  EXPECT_TRUE(log.Contains(">>VARuvuzEzu<< SetStreamConfig nCodec error"));
  params.camera_index = 2;  // the list has two cameras
  params.codec = 3;
  EXPECT_FALSE(core.SetStreamConfig(params));
  EXPECT_EQ(RequestCount(kMainSet), 0u);

  params.camera_index = 1;
  // An unusable rate control is logged but not refused. VBR is sent even though the device's main
  // stream is set to CBR, so this fallback is fixed and not taken from the current setting.
  ASSERT_TRUE(core.SetStreamConfig(params));
  EXPECT_TRUE(log.Contains(">>VARuvuzEzu<< SetStreamConfig Bitrate control error"));
  const Json::Value body = BodyOf(recorder.RequestsTo(kMainSet).at(0));
  EXPECT_EQ(body["data"]["channel_info"]["CH2"]["bitrate_control"].asString(), "VBR");

  Reply(kMainSet, "no", 500);
  EXPECT_FALSE(core.SetStreamConfig(params));
  EXPECT_TRUE(
      log.Contains(">>VARUvuzEzu<< http request excep error (SetStreamConfig) "
                   "(/API/StreamConfig/MainStream/Set)"));
}

TEST_F(ConfigTest, ColourReadWriteAndCameraBounds) {
  Load(core);
  Reply("/API/ChannelConfig/Color/Get",
        Ok(R"({"channel_info":{"CH1":{"hue":108,"bright":90},"CH2":{"hue":1,"bright":2,)"
           R"("contrast":3,"saturation":4,"sharpness":255}}})"));
  ColorAttribute colour{};
  // CH1's answer has no contrast, so this value must come through the read unchanged.
  colour.contrast = 77;
  uint32_t mask = 0;
  ASSERT_TRUE(core.GetCameraAttribute(0, &colour, &mask, false));
  // The mask has one bit for each field found in the answer: two for CH1, and all five (0x1F) for
  // CH2.
  EXPECT_EQ(mask, 0x09u);
  // The recorder's 108 is shifted by 128 into a signed value: 108 - 128 = -20.
  EXPECT_EQ(static_cast<int8_t>(colour.hue), -20);
  EXPECT_EQ(colour.brightness, 90);
  EXPECT_EQ(colour.contrast, 77);
  ASSERT_TRUE(core.GetCameraAttribute(1, &colour, &mask, true));
  EXPECT_EQ(mask, 0x1Fu);
  EXPECT_EQ(colour.sharpness, 255);

  EXPECT_FALSE(core.GetCameraAttribute(2, &colour, &mask, false));
  EXPECT_FALSE(core.SetCameraAttribute(-1, colour, false));
  // Still the two successful reads, because an index outside the list is refused before a request
  // is made.
  EXPECT_EQ(RequestCount("/API/ChannelConfig/Color/Get"), 2u);
  EXPECT_EQ(RequestCount("/API/ChannelConfig/Color/Set"), 0u);

  Reply("/API/ChannelConfig/Color/Set", Ok("{}"));
  ASSERT_TRUE(core.SetCameraAttribute(1, colour, true));
  EXPECT_EQ(recorder.RequestsTo("/API/ChannelConfig/Color/Set").at(0).body,
            R"({"data":{"channel_info":{"CH2":{"hue":1,"bright":2,"contrast":3,"saturation":4,)"
            R"("sharpness":255,"support_default":true}}}})");

  // Status 200 alone is not enough: an answer without the camera's channel fails the read.
  Reply("/API/ChannelConfig/Color/Get", Ok(R"({"channel_info":{}})"));
  EXPECT_FALSE(core.GetCameraAttribute(0, &colour, &mask, false));
  EXPECT_TRUE(
      log.Contains(">>NorIPCamKestrion<< GetCameraAttribute parse failed m_nIndex(2), "
                   "responseCode(200)"));
}

TEST_F(ConfigTest, KeyFrameOfTheConnectionsStream) {
  Reply("/API/ForceIFrame/Set", Ok("{}"));
  // Load is not called here, so the channel and stream sent come from the connection alone, whose
  // token is CH1_0.
  ASSERT_TRUE(core.RegetKeyFrame());
  EXPECT_EQ(
      recorder.RequestsTo("/API/ForceIFrame/Set").at(0).body,
      R"({"data":{"channel_info":{"CH1":{"force_iframe":true,"stream_type":"Mainstream"}}}})");
  Reply("/API/ForceIFrame/Set", "denied", 401);
  EXPECT_FALSE(core.RegetKeyFrame());
  EXPECT_TRUE(
      log.Contains(">>VARUvuzEzu<< http request excep error (RegetKeyFrame) camtoken(CH1_0)"));
}

TEST_F(ConfigTest, MotionReadAndWrite) {
  Load(core);
  Reply("/API/AlarmConfig/Motion/Get",
        Ok(R"({"channel_info":{"CH1":{"switch":true,"sensitivity":7,"region_setting":[1,0,1]}}})"));
  int32_t on = 0;
  int32_t sensitivity = 0;
  // The answer lists only three cells, far fewer than the buffer has room for.
  uint8_t region[1600] = {};
  ASSERT_TRUE(core.GetMotionSetting(&on, &sensitivity, region));
  EXPECT_EQ(on, 1);
  EXPECT_EQ(sensitivity, 7);
  EXPECT_EQ(region[2], 1);
  EXPECT_EQ(recorder.RequestsTo("/API/AlarmConfig/Motion/Get").at(0).body,
            R"({"version":"1.0","data":{"channel":"CH1","page_type":"ChannelConfig"}})");

  // The write's answer is not examined.
  Reply("/API/AlarmConfig/Motion/Set", R"({"result":"failed"})");
  EXPECT_TRUE(core.SetMotionSetting(region, false, 7));
  const Json::Value body = BodyOf(recorder.RequestsTo("/API/AlarmConfig/Motion/Set").at(0));
  EXPECT_FALSE(body["data"]["channel_info"]["CH1"]["switch"].asBool());

  Reply("/API/AlarmConfig/Motion/Get", "", 500);
  EXPECT_FALSE(core.GetMotionSetting(&on, &sensitivity, region));
  // Leaves the core without its client, so the write must return false and log the error instead
  // of using a null pointer.
  DeviceSessionTestAccess::DropApiClient(core);
  EXPECT_FALSE(core.SetMotionSetting(region, true, 1));
  EXPECT_TRUE(log.Contains(">>VARUvuzEzu<< http NULL error\n"));
}

TEST_F(ConfigTest, RecordSwitchKeepsTheOtherSettingsAndRetriesAfterALapsedLogin) {
  Load(core);
  Reply("/API/RecordConfig/Get",
        Ok(R"({"channel_info":{"CH1":{"record_switch":true,"stream_mode":"Mainstream"}}})"));
  Reply("/API/RecordConfig/Set", Ok("{}"));
  // Mode 2 is sent as recording off with prerecord on. The stream mode isn't an argument; it is
  // taken from the read that precedes the write.
  ASSERT_TRUE(core.SetRecordConfig(0, 2));
  EXPECT_EQ(recorder.RequestsTo("/API/RecordConfig/Set").at(0).body,
            R"({"version":"1.0","data":{"channel_info":{"CH1":{"record_switch":false,)"
            R"("stream_mode":"Mainstream","prerecord":true}}}})");

  // The first read reports a lapsed login: log in again, read once more.
  fixture::Answer login;
  login.headers = {{"X-csrftoken", "fresh"}, {"Set-Cookie", "sid=9; path=/"}};
  login.body = Ok("{}");
  Reply("/API/Web/Login", login.body);
  // The login answer needs headers as well as a body, because the new token and cookie arrive in
  // them.
  recorder.SetAnswer("/API/Web/Login", login);
  Reply("/API/Web/Logout", Ok("{}"));
  // Queued for one request only, so the read after the new login gets the standing, valid answer.
  recorder.QueueAnswer("/API/RecordConfig/Get", Body(R"({"result":"error","reason":"expired"})"));
  recorder.ClearRequests();
  ASSERT_TRUE(core.SetRecordConfig(0, 0));
  EXPECT_TRUE(log.Contains(">>VARUvuzEzu<< GetRecordConfig return FALSE error (SetRecordConfig)"));
  EXPECT_EQ(RequestCount("/API/Web/Login"), 1u);
  EXPECT_EQ(RequestCount("/API/RecordConfig/Get"), 2u);
  const auto writes = recorder.RequestsTo("/API/RecordConfig/Set");
  ASSERT_EQ(writes.size(), 1u);
  // The write has to carry the token from the new login, not the one that was in use before it.
  EXPECT_EQ(writes[0].Header("X-csrftoken").value_or(""), "fresh");

  // Both reads fail: nothing is written.
  Reply("/API/RecordConfig/Get", "gone", 500);
  recorder.ClearRequests();
  EXPECT_FALSE(core.SetRecordConfig(0, 1));
  EXPECT_TRUE(log.Contains("GetRecordConfig return FALSE--2 retry error (SetRecordConfig)"));
  EXPECT_EQ(RequestCount("/API/RecordConfig/Set"), 0u);

  uint32_t sw = 5;
  uint32_t mode = 5;
  uint8_t pre = 5;
  EXPECT_FALSE(core.GetRecordConfig(9, &sw, &mode, &pre));  // no such camera
  // The count is still 2 from the failed read and its retry above, so camera 9 was refused without
  // a request.
  EXPECT_EQ(RequestCount("/API/RecordConfig/Get"), 2u);
}

TEST_F(ConfigTest, DeviceNameIsSentAsAnEscapedString) {
  Reply("/API/SystemConfig/General/Set", Ok("{}"));
  EXPECT_FALSE(core.SetDeviceName(nullptr));
  // A quote, a backslash and two control characters each need escaping in JSON; copied in raw, the
  // quote would end the string early.
  const char name[] = "Yard \"north\"\\\x01\n";
  ASSERT_TRUE(core.SetDeviceName(name));
  const Json::Value body = BodyOf(recorder.RequestsTo("/API/SystemConfig/General/Set").at(0));
  EXPECT_EQ(body["version"].asString(), "1.0");
  // Comparing after parsing checks that the name survives the round trip, whichever valid escape
  // form was used.
  EXPECT_EQ(body["data"]["device_name"].asString(), name);
  // The name is the only member, so the request touches no other general setting.
  EXPECT_EQ(body["data"].size(), 1u);
  Reply("/API/SystemConfig/General/Set", "", 503);
  EXPECT_FALSE(core.SetDeviceName("x"));
}

}  // namespace
