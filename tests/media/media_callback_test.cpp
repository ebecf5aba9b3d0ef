/*
 * Feeds hand-built video, picture, audio, status and extended-data records into one callback
 * object, then checks what a recording host received, what was printed and what was logged. Each
 * host call is identified by a position number and carries the context given with the record, so
 * the tests can tell forwarded calls from calls the object makes itself. An analytics record
 * causes two calls in a fixed order: the record itself, then a status pointing to a payload built
 * in a buffer the object keeps between calls. The ring queue and the UTC conversion are tested on
 * their own, without a host.
 */
#include "media/ipcam_object_callback.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "log_capture.h"
#include "media/utc_breakdown.h"
#include "media_host.h"
#include "platform/clock.h"

namespace {

constexpr uint8_t kMac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

IPCamXTime Time(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s) {
  IPCamXTime t{};
  t.wYear = y;
  t.wMonth = mo;
  t.wDay = d;
  t.wHour = h;
  t.wMinute = mi;
  t.wSecond = s;
  return t;
}

// The callback is built as stream 1, camera 3, and these two numbers are what the stamping checks
// look for. It holds the host's address, so host is declared first: it is constructed earlier and
// destroyed later than the callback.
class MediaCallbackTest : public testing::Test {
 protected:
  MediaHost host;
  ipcam_object_callback callback{1, 3, kMac, &host};

  // What one operation wrote to standard output.
  template <typename Body>
  std::string Stdout(Body body) {
    // GoogleTest allows one stdout capture at a time, so body must not start another or call this
    // helper again.
    testing::internal::CaptureStdout();
    body();
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(MediaCallbackTest, FramesAreStampedWithStreamCameraAndMacAndLineOnlyForKeyFrames) {
  VideoFrameRecord key{};
  // 77 differs from both the stream number 1 and the camera number 3, so a record passed on
  // unstamped fails the checks below.
  key.stream_index = 77;
  key.camera_index = 77;
  key.key_frame = 1;
  key.time = Time(2024, 5, 6, 7, 8, 9);
  key.tick = 1234;
  EXPECT_EQ(Stdout([&] { callback.OnVideoFrame(&key, 42); }),
            "[Cod Video] Key frame in - Tick: 1234, Time: 2024-5-6 7:8:9\n");

  // key_frame stays 0 here, so the frame must still reach the host but print nothing.
  VideoFrameRecord delta{};
  delta.tick = 99;
  EXPECT_EQ(Stdout([&] { callback.OnVideoFrame(&delta, 43); }), "");

  const auto calls = host.Calls();
  ASSERT_EQ(calls.size(), 2u);
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE(i);
    const HostCall& c = calls[i];
    EXPECT_EQ(c.position, 2);
    EXPECT_EQ(c.context, static_cast<intptr_t>(42 + i));
    EXPECT_EQ(FieldAt<int32_t>(c.record, 0), 1);
    EXPECT_EQ(FieldAt<int32_t>(c.record, 4), 3);
    EXPECT_EQ(FieldAt<uint32_t>(c.record, offsetof(VideoFrameRecord, mac_present)), 1u);
    // The 20 bytes expected with each frame are four zeros, the six MAC bytes, then ten zeros.
    std::vector<uint8_t> mac(20, 0);
    std::memcpy(mac.data() + 4, kMac, sizeof(kMac));
    EXPECT_EQ(c.extra, mac);
  }
}

// The switch governs forwarding alone: with output off, the record is still stamped in place and
// its line still printed.
TEST_F(MediaCallbackTest, PicturesAreStampedAndLoggedAlwaysAndForwardedOnlyWhileSwitchedOn) {
  PictureRecord picture{};
  picture.time = Time(2025, 12, 31, 23, 59, 58);
  picture.tick = 7;
  EXPECT_EQ(Stdout([&] { callback.OnPicture(&picture, 0); }),
            "[BMP] Tick: 7, Time: 2025-12-31 23:59:58\n");
  EXPECT_EQ(picture.stream_index, 1);
  EXPECT_EQ(picture.camera_index, 3);
  EXPECT_EQ(host.CountOf(3), 0u);

  callback.SetPictureOutput(true);
  // Stdout is used here only to keep the picture's line out of the test output; its result is
  // dropped.
  Stdout([&] { callback.OnPicture(&picture, 5); });
  ASSERT_EQ(host.CountOf(3), 1u);
  EXPECT_EQ(host.Calls()[0].context, 5);
}

TEST_F(MediaCallbackTest, AudioIsNeitherStampedNorForwardedWhileForwardingIsOff) {
  AudioRecord audio{};
  // -1 marks the fields as untouched. While forwarding is off the callback must return before
  // stamping, so the mark has to survive the first call.
  audio.camera_index_0 = -1;
  audio.camera_index_4 = -1;
  callback.OnAudio(&audio, 0);
  EXPECT_EQ(audio.camera_index_0, -1);
  EXPECT_EQ(host.CountOf(5), 0u);

  callback.SetAudioForwarding(1);
  callback.OnAudio(&audio, 9);
  EXPECT_EQ(audio.camera_index_0, 3);
  EXPECT_EQ(audio.camera_index_4, 3);
  ASSERT_EQ(host.CountOf(5), 1u);
  EXPECT_EQ(host.Calls()[0].context, 9);
}

TEST_F(MediaCallbackTest, OnlyReceiveErrorsOfTheStreamAreForwarded) {
  LogCapture log;
  // Three statuses and then a null one go in, and only the receive error may come out. Its log
  // line names camera 3, which comes from the callback, as the status itself carries no camera
  // number here.
  for (uint32_t type : {cbInfo::kTypeVideoLost, 0xC001u, cbInfo::kTypeReceiveError}) {
    cbInfo status{};
    status.ulType = type;
    callback.OnStatus(&status, 11);
  }
  callback.OnStatus(nullptr, 0);
  const auto calls = host.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].status.ulType, cbInfo::kTypeReceiveError);
  EXPECT_EQ(calls[0].context, 11);
  EXPECT_EQ(log.Text(), ">>KSIPCam<< STA_VIDEO_RECEIVE_ERROR rtsp recv error cam(3)\n");
}

// One extended-data input with its outcome: line is the exact text expected on standard output,
// empty for none, and payload says whether a second host call with the built payload must follow.
struct ExtendCase {
  const char* name;
  int32_t kind;
  uint32_t type;
  bool withData;
  const char* line;
  bool payload;
};

class ExtendDataTest : public MediaCallbackTest, public testing::WithParamInterface<ExtendCase> {};

TEST_P(ExtendDataTest, IsForwardedForEveryKindAndBuildsAPayloadOnlyForTheAnalyticsType) {
  const ExtendCase& c = GetParam();
  uint8_t bytes[100];
  for (size_t i = 0; i < sizeof(bytes); ++i) bytes[i] = static_cast<uint8_t>(i);
  ExtendDataRecord ext{};
  ext.data_type = c.type;
  ext.data = c.withData ? bytes : nullptr;
  ext.length = sizeof(bytes);
  EXPECT_EQ(Stdout([&] { callback.OnExtendData(c.kind, &ext, 21); }), c.line);

  const auto calls = host.Calls();
  // The record is forwarded in every case, so one call is the minimum. The payload status comes
  // second and has context 0 instead of the caller's 21.
  ASSERT_EQ(calls.size(), c.payload ? 2u : 1u);
  EXPECT_EQ(calls[0].position, 9);
  EXPECT_EQ(calls[0].kind, c.kind);
  EXPECT_EQ(calls[0].context, 21);
  if (c.payload) {
    EXPECT_EQ(calls[1].status.ulType, cbInfo::kTypeExtendPayload);
    EXPECT_EQ(calls[1].context, 0);
  }
}

// A payload needs kind 1, type 27 and non-null data together; each of the other rows breaks one of
// these conditions. The printed line depends on kind and type only, so the row without data prints
// the same text as the full one.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ExtendDataTest,
    testing::Values(ExtendCase{"Analytics", 1, 27, true, "Tallix VA RTP data\n", true},
                    ExtendCase{"AnalyticsWithoutData", 1, 27, false, "Tallix VA RTP data\n", false},
                    ExtendCase{"OtherType", 1, 26, true, "Invalid Tallix VA RTP data\n", false},
                    ExtendCase{"OldKind", 0, 27, true, "Old extend data\n", false},
                    ExtendCase{"UnknownKind", 2, 27, true, "", false}),
    [](const testing::TestParamInfo<ExtendCase>& param) { return param.param.name; });

// A missing record and a missing host end in the same log line, hence the count of 2, and neither
// allocates a payload buffer.
TEST(MediaCallbackNull, ExtendDataWithoutRecordOrHostForwardsNothing) {
  LogCapture log;
  MediaHost host;
  ipcam_object_callback withHost(0, 0, kMac, &host);
  ipcam_object_callback withoutHost(0, 0, kMac, nullptr);
  ExtendDataRecord ext{};
  ext.data_type = 27;
  withHost.OnExtendData(1, nullptr, 0);
  withoutHost.OnExtendData(1, &ext, 0);
  EXPECT_EQ(host.Calls().size(), 0u);
  EXPECT_EQ(log.Count(">>VARUvuzEzu<< pCallback or pExtendData is NULL\n"), 2u);
  EXPECT_EQ(withoutHost.PayloadCapacity(), 0u);
}

class PayloadTest : public MediaCallbackTest {
 protected:
  // One analytics record of length bytes through the callback; the payload
  // status the host received.
  HostCall Send(uint32_t length, int32_t seconds = 0, int32_t micro = 0) {
    std::vector<uint8_t> bytes(length);
    // Since 7 is odd, the pattern repeats only after 256 bytes, so data copied from a shifted
    // position shows up as a mismatch.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
    ExtendDataRecord ext{};
    ext.data_type = 27;
    ext.data = bytes.data();
    ext.length = length;
    ext.seconds = seconds;
    ext.microseconds = micro;
    const size_t before = host.Calls().size();
    Stdout([&] { callback.OnExtendData(1, &ext, 0); });
    const auto calls = host.Calls();
    EXPECT_EQ(calls.size(), before + 2);
    HostCall status = calls.back();
    // A payload is a 188-byte header followed by the record's data, so 100 bytes of data give 288
    // in all.
    EXPECT_EQ(status.extra.size(), length + 188u);
    // The size check above does not stop the function, so this guard keeps the iterator arithmetic
    // inside the vector when the size is wrong.
    if (status.extra.size() == length + 188u) {
      EXPECT_EQ(std::vector<uint8_t>(status.extra.begin() + 188, status.extra.end()), bytes);
    }
    return status;
  }

  // The fake sources are installed through free functions and not in the fixture, so they are
  // removed here, which also runs after a failed assertion.
  void TearDown() override {
    platform::SetTimeSourceForTest(nullptr);
    platform::SetTickSourceForTest(nullptr);
  }
};

TEST_F(PayloadTest, HeaderAndStatusCarryLengthsAndTheCurrentUtcTimeWhenTheRecordHasNone) {
  // The two years differ so that a payload stamped with local time would show 1999 instead of
  // 2026.
  platform::SetTimeSourceForTest([](bool utc) {
    platform::SystemTime t{};
    t.wYear = static_cast<uint16_t>(utc ? 2026 : 1999);
    t.wMonth = 12;
    t.wDayOfWeek = 5;
    t.wDay = 25;
    t.wHour = 19;
    t.wMinute = 30;
    t.wSecond = 15;
    return t;
  });
  // The milliseconds come from the tick count's remainder: 123456 % 1000 is 456, expected at
  // offset 76 and in the status.
  platform::SetTickSourceForTest([] { return 123456u; });
  const HostCall c = Send(100);
  const std::vector<uint8_t>& p = c.extra;
  EXPECT_EQ(std::string(p.begin(), p.begin() + 4), "NoRv");
  // Offsets 4 and 24 hold the whole length, 188 + 100 = 288, and offset 88 the data length alone.
  // The time runs from the year at 48 to the milliseconds at 76. Offset 56 stays 0 although the
  // source gives weekday 5; only the status carries the weekday.
  const std::vector<std::pair<size_t, uint32_t>> words = {
      {4, 288}, {8, 0xB008}, {20, 505}, {24, 288}, {48, 2026}, {52, 12}, {56, 0},
      {60, 25}, {64, 19},    {68, 30},  {72, 15},  {76, 456},  {88, 100}};
  for (const auto& [offset, value] : words) {
    EXPECT_EQ(FieldAt<uint32_t>(p, offset), value) << "offset " << offset;
  }
  for (size_t offset : {12u, 16u, 28u, 44u, 80u, 84u, 92u, 184u}) {
    EXPECT_EQ(FieldAt<uint32_t>(p, offset), 0u) << "offset " << offset;
  }
  EXPECT_EQ(c.status.dwReserved0, 0u);
  EXPECT_EQ(c.status.iCamNum, 0);
  EXPECT_EQ(c.status.ulDataLen, 288u);
  EXPECT_EQ(c.status.stTime.wYear, 2026);
  EXPECT_EQ(c.status.stTime.wDayOfWeek, 5);
  EXPECT_EQ(c.status.stTime.wMilliseconds, 456);
}

TEST_F(PayloadTest, RecordTimeIsBrokenDownAsUtc) {
  // 1715000000 is 2024-05-06 12:53:20 UTC. The microseconds are cut and not rounded: 123999 gives
  // 123 ms, where rounding would give 124.
  const HostCall c = Send(16, 1715000000, 123999);
  EXPECT_EQ(FieldAt<uint32_t>(c.extra, 48), 2024u);
  EXPECT_EQ(FieldAt<uint32_t>(c.extra, 52), 5u);
  EXPECT_EQ(FieldAt<uint32_t>(c.extra, 60), 6u);
  EXPECT_EQ(FieldAt<uint32_t>(c.extra, 64), 12u);
  EXPECT_EQ(FieldAt<uint32_t>(c.extra, 68), 53u);
  EXPECT_EQ(FieldAt<uint32_t>(c.extra, 72), 20u);
  EXPECT_EQ(FieldAt<uint32_t>(c.extra, 76), 123u);
  EXPECT_EQ(c.status.stTime.wDayOfWeek, 1);  // a Monday
}

TEST_F(PayloadTest, BufferGrowsOnlyForALongerPayloadAndIsReusedOtherwise) {
  const HostCall first = Send(100);
  EXPECT_EQ(callback.PayloadCapacity(), 288u);
  // The allocation exceeds the capacity by 256 bytes: 288 + 256 = 544, and later 688 + 256 = 944.
  EXPECT_EQ(callback.PayloadAllocation(), 544u);
  const HostCall second = Send(50);
  EXPECT_EQ(callback.PayloadCapacity(), 288u);
  // 188 + 50 = 238 fits into 288, so the same buffer is used again. The header must then give the
  // new lengths, not the buffer's capacity.
  EXPECT_EQ(second.status.pData, first.status.pData);
  EXPECT_EQ(FieldAt<uint32_t>(second.extra, 4), 238u);
  EXPECT_EQ(FieldAt<uint32_t>(second.extra, 88), 50u);
  Send(500);
  EXPECT_EQ(callback.PayloadCapacity(), 688u);
  EXPECT_EQ(callback.PayloadAllocation(), 944u);
}

TEST(MediaCallbackPayloadFailure, ALengthThatCannotBeHeldBuildsNothingAndTheNextPayloadTriesAgain) {
  LogCapture log;
  MediaHost host;
  ipcam_object_callback callback(0, 0, kMac, &host);
  uint8_t byte = 1;
  ExtendDataRecord ext{};
  ext.data_type = 27;
  ext.data = &byte;
  // Adding the 188-byte header to this length wraps in 32 bits to 87, which would look like a
  // small, valid size. Only one byte stands behind data, so the callback must give up before
  // copying.
  ext.length = UINT32_MAX - 100;
  testing::internal::CaptureStdout();
  callback.OnExtendData(1, &ext, 0);
  EXPECT_EQ(host.CountOf(8), 0u);
  EXPECT_EQ(callback.PayloadCapacity(), 0u);
  EXPECT_TRUE(log.Contains(">>VARUvuzEzu<< Create PayLoad Buffer Fail!! Length(-1)\n"));
  // The failure must leave the object usable: the next record allocates afresh, with a capacity of
  // 188 + 1 = 189.
  ext.length = 1;
  callback.OnExtendData(1, &ext, 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(host.CountOf(8), 1u);
  EXPECT_EQ(callback.PayloadCapacity(), 189u);
}

TEST(MediaCallbackLife, DestroyingThroughEitherBaseDestroysTheWholeObject) {
  // Leak checking under the address sanitizer shows a partial destruction.
  NorDSound_CallBack* sound = new ipcam_object_callback(0, 0, kMac, nullptr);
  // 99 shows that RequestData writes the count itself: it returns 1 and reports 0 bytes delivered.
  uint32_t delivered = 99;
  uint8_t buffer[8];
  EXPECT_EQ(sound->RequestData(0, 0, buffer, sizeof(buffer), &delivered), 1);
  EXPECT_EQ(delivered, 0u);
  delete sound;

  MediaHost host;
  auto* object = new ipcam_object_callback(0, 0, kMac, &host);
  uint8_t data[300] = {};
  ExtendDataRecord ext{};
  ext.data_type = 27;
  ext.data = data;
  ext.length = sizeof(data);
  testing::internal::CaptureStdout();
  object->OnExtendData(1, &ext, 0);  // the object now owns a payload buffer
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(object->PayloadCapacity(), 488u);
  // The cast may change the address, as this base need not lie at the start of the object. Destroy
  // has to get from it to the whole object, including the payload buffer of 188 + 300 = 488 bytes.
  ipcam_object_callback::Destroy(static_cast<CIPCamXObjectCallback*>(object));
}

// A queue state, a read request and the expected result. The expected bytes equal the slot numbers
// they are read from, so delivered also shows the order in which slots were visited.
struct RingCase {
  const char* name;
  uint32_t capacity, count, readPos, writePos, requested;
  std::vector<uint8_t> delivered;
  uint32_t readAfter, countAfter;
};

class RingQueueTest : public testing::TestWithParam<RingCase> {};

TEST_P(RingQueueTest, ReadsWhatIsStoredAcrossTheWrap) {
  const RingCase& c = GetParam();
  CRingQueue queue;
  queue.SetStateForTest(c.capacity, c.count, c.readPos, c.writePos);
  // 0xEE is no slot number in these cases, so a byte counted as read but never written is noticed.
  std::vector<uint8_t> out(c.requested, 0xEE);
  const uint32_t n = queue.Read(out.data(), c.requested);
  out.resize(n);
  EXPECT_EQ(out, c.delivered);
  EXPECT_EQ(queue.ReadPosition(), c.readAfter);
  EXPECT_EQ(queue.Count(), c.countAfter);
}

// In Wrapped, reading starts at slot 6 of 8 with 4 bytes stored: slots 6 and 7, then 0 and 1. The
// request for 10 is cut to those 4, leaving position 2 and count 0. In
// WrappedTailLongerThanRequest the 2 bytes end before the wrap, so the position moves from 5 to 7
// and 3 bytes remain.
INSTANTIATE_TEST_SUITE_P(
    Cases, RingQueueTest,
    testing::Values(RingCase{"Wrapped", 8, 4, 6, 2, 10, {6, 7, 0, 1}, 2, 0},
                    RingCase{"Straight", 8, 4, 1, 5, 3, {1, 2, 3}, 4, 1},
                    RingCase{"WrappedTailLongerThanRequest", 8, 5, 5, 2, 2, {5, 6}, 7, 3},
                    RingCase{"Empty", 8, 0, 3, 3, 4, {}, 3, 0}),
    [](const testing::TestParamInfo<RingCase>& param) { return param.param.name; });

TEST(UtcBreakdown, CalendarEdges) {
  // 2000 is divisible by 400 and so a leap year despite being a century. Weekdays count from
  // Sunday as 0, which makes this Tuesday 2.
  const auto leap = media::UtcBreakdown(951782400);  // 2000-02-29
  EXPECT_EQ(leap.wYear, 2000);
  EXPECT_EQ(leap.wMonth, 2);
  EXPECT_EQ(leap.wDay, 29);
  EXPECT_EQ(leap.wDayOfWeek, 2);
  // 3661 seconds is one hour, one minute and one second into 1 January 1970, a Thursday.
  const auto epoch = media::UtcBreakdown(3661);
  EXPECT_EQ(epoch.wYear, 1970);
  EXPECT_EQ(epoch.wDay, 1);
  EXPECT_EQ(epoch.wDayOfWeek, 4);
  EXPECT_EQ(epoch.wHour, 1);
  EXPECT_EQ(epoch.wMinute, 1);
  EXPECT_EQ(epoch.wSecond, 1);
}

}  // namespace
