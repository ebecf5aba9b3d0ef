/*
 * These tests drive the functions that turn per-channel recorder state into status records for the
 * host. A test fills a channel state array, calls a report function and reads what the recording
 * host callback received. A mark beside a state value says that a change is still to be sent;
 * delivery clears it, so a repeated call sends no second motion or video loss record. The clock is
 * fixed for each test, which separates records stamped with the current time from those carrying
 * the recorder's own time.
 */
#include "events/event_reports.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "../component/debug_log_capture.h"
#include "events/io_trigger_time.h"
#include "events_test_support.h"
#include "fixture/recorder_fixture.h"
#include "host/nor_kestrion_object.h"

namespace {

// The fourth value is the day and the last the milliseconds; the third is left at 0. The 456 is
// easy to recognise where a report takes its milliseconds from the clock.
constexpr platform::SystemTime kNow{2024, 3, 0, 15, 10, 20, 30, 456};

// The core watches 0-based channel 2 of a four-channel recorder with one alarm output, so
// single-channel reports are expected with camera 2 and the token CH3_0.
class ReportsTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::SetTimeSourceForTest([](bool) { return kNow; });
    CoreSetup setup;
    setup.port = recorder_.port();
    setup.channel = 2;
    setup.channels = 4;
    setup.alarmOutputs = 1;
    KSEventsTestAccess::Prepare(core_, setup);
    // Prepare replaces the root object that holds the callback, so the callback can only be
    // attached after it. The list is then emptied so that each test counts from zero.
    core_.MainObject()->SetCallbackCtrl(&host_);
    host_.Clear();
  }
  // The time source is set by a free function and not per core, so it would outlive this fixture
  // if it were not reset.
  void TearDown() override { platform::SetTimeSourceForTest(nullptr); }

  std::vector<uint32_t> Types() const {
    std::vector<uint32_t> out;
    for (const ReceivedRecord& r : host_.Records()) out.push_back(r.type);
    return out;
  }

  fixture::RecorderFixture recorder_;
  CKestrionCore core_;
  RecordingCallbackCtrl host_;
  KSCameraStateArray states_{};
};

// Bit 0 of the mask lets motion through and bit 1 I/O triggers: 1 gives motion only, 2 triggers
// only, 0xFFFF both. Video loss, playback and the I/O description are expected once under every
// mask, 0 included.
TEST_F(ReportsTest, EventBitMaskFiltersMotionAndIOTriggersOnly) {
  fixture::Answer io;
  io.body = "{\"result\":\"success\",\"data\":{\"channel_info\":{\"Local<-1\":{}}}}";
  recorder_.SetAnswer("/API/AlarmConfig/IO/Get", io);
  struct Case {
    uint32_t mask;
    bool motion;
    bool trigger;
  };
  for (const Case& c : {Case{0xFFFF, true, true}, Case{0, false, false}, Case{1, true, false},
                        Case{2, false, true}}) {
    DebugLogCapture log;
    KSEventsTestAccess::SetEventBitMask(core_, c.mask);
    // The I/O description goes out only when its state word changes. Putting the stored word back
    // to 0 makes each pass of the loop expect exactly one again.
    core_.SetIOEnableMask(0);
    host_.Clear();
    states_ = {};
    states_[2].byMotion = 1;
    states_[2].byMotionMark = 1;
    states_[2].byVideoLoss = 1;
    states_[2].byVideoLossMark = 1;
    // The second call shows what became of the mark. With the motion bit set, the first call sends
    // the record and clears the mark, so the second does nothing. Without it the mark stays and
    // both calls write the log line, hence the count of 2 below.
    event_reports::Motion(core_, states_);
    event_reports::Motion(core_, states_);
    event_reports::VideoLoss(core_, states_);
    event_reports::Playback(core_, 1);
    IOTriggerEventData trigger = event_reports::MakeIOTriggerRecord(kNow);
    trigger.trigger = 1;
    event_reports::IOTrigger(core_, trigger, kNow);

    EXPECT_EQ(host_.RecordsOf(cbInfo::kTypeMotion).size(), c.motion ? 1u : 0u) << c.mask;
    EXPECT_EQ(states_[2].byMotionMark, c.motion ? 0 : 1) << c.mask;
    // Without the motion bit the line is written on every report.
    EXPECT_EQ(log.Count(">>NorIPCamKestrion<< CallbackMotion-a nCam(2) token(CH3_0) bTrigger(1)"),
              c.motion ? 1u : 2u);
    EXPECT_EQ(host_.RecordsOf(cbInfo::kTypeVideoLost).size(), 1u);
    EXPECT_EQ(states_[2].byVideoLossMark, 0);
    EXPECT_EQ(host_.RecordsOf(cbInfo::kTypePlayback).size(), 1u);
    EXPECT_EQ(host_.RecordsOf(cbInfo::kTypeIOTrigger).size(), c.trigger ? 1u : 0u) << c.mask;
    EXPECT_EQ(host_.RecordsOf(cbInfo::kTypeIOInfoChanged).size(), 1u) << c.mask;
  }
}

TEST_F(ReportsTest, RecordsCarryTheirDataAndTimes) {
  // Every flag and mark is set for channel 2, with a recorder time in another year than the fixed
  // clock. The year of a record therefore tells which of the two times it carries.
  states_[2] = KSCameraState{{2023, 7, 0, 4, 13, 5, 9, 0}, 1, 1, 1, 1, 1, 1};
  event_reports::Motion(core_, states_);
  event_reports::VideoLoss(core_, states_);
  event_reports::Recording(core_, states_, false);
  event_reports::Playback(core_, 0);
  // Recording yields two records, the map first and then the state of the core's own channel. The
  // indices used below rely on this order.
  ASSERT_EQ(Types(), (std::vector<uint32_t>{cbInfo::kTypeMotion, cbInfo::kTypeVideoLost,
                                            cbInfo::kTypeRecordingMap, cbInfo::kTypeRecordingState,
                                            cbInfo::kTypePlayback}));
  const auto records = host_.Records();
  for (const ReceivedRecord& r : records) {
    EXPECT_EQ(r.camera, 2);
    EXPECT_EQ(r.context, 0);
  }

  const auto motion = records[0].As<MotionEventData>();
  EXPECT_EQ(records[0].length, 36u);
  EXPECT_EQ(motion.channel, 2u);
  EXPECT_EQ(motion.moving, 1u);
  EXPECT_EQ(records[0].time.wYear, 2023);
  EXPECT_EQ(records[0].time.wSecond, 9);

  const auto loss = records[1].As<VideoLossEventData>();
  EXPECT_EQ(records[1].length, 32u);
  EXPECT_EQ(loss.channel, 2);
  EXPECT_EQ(loss.lost, 1);

  const auto map = records[2].As<RecordingMapEventData>();
  EXPECT_EQ(records[2].length, 44u);
  // Channel 2 is bit 2 of the low word, so the value is 1 << 2 = 0b100. The map itself is sent
  // with a zero time.
  EXPECT_EQ(map.recording_low, 0b100u);
  EXPECT_EQ(records[2].time.wYear, 0);

  const auto state = records[3].As<RecordingStateEventData>();
  EXPECT_EQ(records[3].length, 52u);
  EXPECT_EQ(state.fixed_16, 4u);
  EXPECT_EQ(state.fixed_20, 12u);
  EXPECT_EQ(state.channel, 2u);
  EXPECT_EQ(state.status, 5u);
  // Unlike motion, the recording state is stamped with the clock, and the same time is repeated
  // inside its data.
  EXPECT_EQ(records[3].time.wYear, 2024);
  EXPECT_EQ(std::memcmp(&state.time, &records[3].time, sizeof(IPCamXTime)), 0);
  EXPECT_EQ(states_[2].byRecordingMark, 0);

  const auto playback = records[4].As<PlaybackEventData>();
  EXPECT_EQ(records[4].length, 4u);
  EXPECT_EQ(playback.state, 2u);
  EXPECT_EQ(records[4].time.wMilliseconds, 456);

  // Nothing left to report but the recording map.
  host_.Clear();
  // The first round cleared the marks, so motion, video loss and recording state stay silent. The
  // map does not depend on a mark and goes out on every call.
  event_reports::Motion(core_, states_);
  event_reports::VideoLoss(core_, states_);
  event_reports::Recording(core_, states_, false);
  EXPECT_EQ(Types(), (std::vector<uint32_t>{cbInfo::kTypeRecordingMap}));
}

// The map is two 32-bit words. Channel 2 sets low bit 2, 33 sets high bit 33 - 32 = 1 and 63 sets
// high bit 31, while 64 and 69 have no bit although the recorder has 70 channels.
TEST_F(ReportsTest, RecordingMapCoversTheFirst64Channels) {
  core_.Capability().num_camera = 70;
  for (size_t ch : {2, 33, 63, 64, 69}) states_[ch].byRecording = 1;
  states_[40].byRecording = 2;  // only the value 1 counts
  event_reports::Recording(core_, states_, true);
  const auto maps = host_.RecordsOf(cbInfo::kTypeRecordingMap);
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0].As<RecordingMapEventData>().recording_low, 1u << 2);
  EXPECT_EQ(maps[0].As<RecordingMapEventData>().recording_high, (1u << 1) | (1u << 31));
  // Forced: the channel's state goes out without a mark.
  const auto states = host_.RecordsOf(cbInfo::kTypeRecordingState);
  // Five channels are recording, but only the core's own channel gets a state record.
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0].As<RecordingStateEventData>().status, 5u);
}

// A change that could not be delivered must keep its mark, or the host would never learn of it
// once a callback is attached.
TEST_F(ReportsTest, WithoutHostCallbackMarksStayAndTheFailureIsLogged) {
  DebugLogCapture log;
  core_.MainObject()->SetCallbackCtrl(nullptr);
  states_[2].byMotionMark = 1;
  states_[2].byVideoLossMark = 1;
  event_reports::Motion(core_, states_);
  event_reports::VideoLoss(core_, states_);
  EXPECT_EQ(states_[2].byMotionMark, 1);
  EXPECT_EQ(states_[2].byVideoLossMark, 1);
  EXPECT_TRUE(log.Contains("m_pMainObj->m_pCallbackCtrl(0) ulType(32849:0x8051)\n"));

  // With the root object gone as well, EventCallback has to return 0 and log its own message. The
  // log gives the type in decimal and hex, 45070 being 0xb00e.
  KSEventsTestAccess::DropRootObject(core_);
  cbInfo record{};
  record.ulType = cbInfo::kTypePlayback;
  EXPECT_EQ(core_.EventCallback(&record), 0);
  EXPECT_TRUE(log.Contains(
      ">>NorIPCamKestrion<< CKestrionCore::EventCallback failed m_nIndex(2), m_pMainObj(0) "
      "ulType(45070:0xb00e)\n"));
}

// The all-channel reports go by array index: channel 200 is reported although the core was set up
// with four, and the index becomes the record's camera. byVideoLoss stays 0 here, so the marked
// channels are reported as video present.
TEST_F(ReportsTest, PictureModeReportsEveryChannel) {
  for (size_t ch : {0, 5, 200}) {
    states_[ch].byMotionMark = 1;
    states_[ch].byMotion = 1;
    states_[ch].byVideoLossMark = 1;
  }
  event_reports::AllChannelMotion(core_, states_);
  event_reports::AllChannelVideoLoss(core_, states_);
  std::vector<int32_t> motion, present;
  for (const auto& r : host_.RecordsOf(cbInfo::kTypeMotion)) motion.push_back(r.camera);
  for (const auto& r : host_.RecordsOf(cbInfo::kTypeVideoPresent)) present.push_back(r.camera);
  EXPECT_EQ(motion, (std::vector<int32_t>{0, 5, 200}));
  EXPECT_EQ(present, (std::vector<int32_t>{0, 5, 200}));
  EXPECT_EQ(states_[200].byMotionMark + states_[200].byVideoLossMark, 0);

  DebugLogCapture log;
  host_.Clear();
  // Mask 2 lacks the motion bit, so nothing is sent and the mark on channel 5 survives.
  KSEventsTestAccess::SetEventBitMask(core_, 2);
  states_[5].byMotionMark = 1;
  event_reports::AllChannelMotion(core_, states_);
  EXPECT_TRUE(host_.Records().empty());
  EXPECT_EQ(states_[5].byMotionMark, 1);
  EXPECT_TRUE(log.Contains(">>NorIPCamKestrion<< CallbackAllCamMotion no event bitmask callback"));
}

TEST_F(ReportsTest, ForcedIOTriggerTimeWords) {
  const char* zone = std::getenv("TZ");
  // The value is copied because a later setenv may invalidate the text that getenv returned.
  const std::string saved = zone != nullptr ? zone : "";
  setenv("TZ", "UTC", 1);
  // The C library reads TZ again only on tzset, so each change of the variable is followed by this
  // call.
  tzset();

  // Inputs fill the low 16 bits of the trigger word and outputs the high 16: 0x5 and 0x2 give
  // 0x20005. The milliseconds come from the clock even though the event time is zero.
  event_reports::ForcedIOTrigger(core_, platform::SystemTime{}, 0x5, 0x2);
  event_reports::ForcedIOTrigger(core_, platform::SystemTime{1970, 1, 0, 2, 0, 0, 10, 0}, 0, 0);
  const auto triggers = host_.RecordsOf(cbInfo::kTypeIOTrigger);
  ASSERT_EQ(triggers.size(), 2u);
  const auto first = triggers[0].As<IOTriggerEventData>();
  EXPECT_EQ(std::memcmp(first.header.tag, "NoRv", 4), 0);
  EXPECT_EQ(first.header.length, 36u);
  EXPECT_EQ(first.header.type, 0x8040u);
  EXPECT_EQ(first.time.seconds, -1);  // no change yet: the zero time does not convert
  EXPECT_EQ(first.time.milliseconds, 456);
  EXPECT_EQ(first.time.tz_minutes_west, 0);
  EXPECT_EQ(first.time.dst_flag, 0);
  EXPECT_EQ(first.trigger, 0x20005u);
  EXPECT_EQ(triggers[0].time.wYear, 0);
  // Ten seconds into the second day of the epoch: 86400 + 10.
  EXPECT_EQ(triggers[1].As<IOTriggerEventData>().time.seconds, 86410);

  // EST5 is five hours west of UTC without daylight saving. The input is read as local time, so 5
  // * 3600 seconds are added, and the offset is 300 minutes.
  setenv("TZ", "EST5", 1);
  tzset();
  EXPECT_EQ(MakeIOTriggerTime(platform::SystemTime{1970, 1, 0, 2, 0, 0, 10, 0}).seconds,
            86410 + 5 * 3600);
  EXPECT_EQ(MakeIOTriggerTime(kNow).tz_minutes_west, 300);

  // An unset TZ and an empty one are different settings, so a variable that did not exist is
  // removed again and not set to an empty string.
  if (zone != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

// The first call finds a new state word and describes the I/O; the second finds the same word and
// sends nothing. Mask 0 shows that the event mask does not hold the description back.
TEST_F(ReportsTest, IODescriptionGoesOutOnlyWhenTheStateWordChanges) {
  fixture::Answer io;
  io.body =
      "{\"result\":\"success\",\"data\":{\"channel_info\":{\"Local<-1\":{\"alarm_type\":"
      "\"NormallyClose\"}}}}";
  recorder_.SetAnswer("/API/AlarmConfig/IO/Get", io);
  KSEventsTestAccess::SetEventBitMask(core_, 0);
  IOTriggerEventData trigger = event_reports::MakeIOTriggerRecord(kNow);
  trigger.time.seconds = 1234;
  event_reports::IODescriptionCheck(core_, trigger, kNow);
  event_reports::IODescriptionCheck(core_, trigger, kNow);
  const auto described = host_.RecordsOf(cbInfo::kTypeIOInfoChanged);
  ASSERT_EQ(described.size(), 1u);
  EXPECT_EQ(described[0].length, 4u);
  const auto data = described[0].As<IOInfoChangedEventData>();
  EXPECT_EQ(std::memcmp(data.header.tag, "NoRv", 4), 0);
  EXPECT_EQ(data.header.length, 4u);
  EXPECT_EQ(data.header.type, 0x8042u);
  // The time is taken over from the trigger record and not from the clock passed beside it.
  EXPECT_EQ(data.time.seconds, 1234);
  EXPECT_EQ(data.info.input_count, 1);
  // The word is split like the trigger word: bit 16 for the first output, bit 0 for the first
  // input.
  EXPECT_EQ(data.info.state_mask, (1u << 16) | 1u);
  EXPECT_EQ(data.info.normally_closed_mask, 1u);
}

TEST_F(ReportsTest, StreamStartReportsEveryChannelOfTheRecorder) {
  // This replaces the fixture's four channels, and the report follows the new number.
  core_.Capability().num_camera = 16;
  {
    // The shared state is written under its lock, which is released before the report runs.
    std::lock_guard<std::recursive_mutex> guard(core_.EventStateLock());
    core_.EventState()[3].byVideoLoss = 1;
    core_.EventState()[3].byVideoLossMark = 1;
  }
  core_.ReportStreamStartVideoLoss();
  const auto records = host_.Records();
  // Only channel 3 carries a mark, yet all 16 channels are reported, in order, so the host starts
  // with a known state for each.
  ASSERT_EQ(records.size(), 16u);
  for (int32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(records[i].camera, i);
    EXPECT_EQ(records[i].type, i == 3 ? cbInfo::kTypeVideoLost : cbInfo::kTypeVideoPresent);
    EXPECT_EQ(records[i].As<VideoLossEventData>().channel, i);
  }
  EXPECT_EQ(core_.EventState()[3].byVideoLossMark, 0);
}

// A heartbeat has no data; the type, the core's channel and the clock time are all the host gets.
TEST_F(ReportsTest, HeartbeatReport) {
  core_.ReportHeartbeat();
  const auto records = host_.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].type, 0x80B2u);
  EXPECT_EQ(records[0].camera, 2);
  EXPECT_EQ(records[0].length, 0u);
  EXPECT_EQ(records[0].time.wYear, 2024);
}

}  // namespace
