/*
 * Tests the cache that answers camera attribute requests from one device read kept for 20 seconds.
 * The fixture replaces the tick source with now_, so a test moves time by hand, and passes in
 * Read() and Write() callbacks that count reads, record writes and can be told to fail. Get and
 * Set both call the reader when no fresh values are held; Set then puts one value into the set of
 * five and hands the whole set to the writer.
 */
#include "host/camera_attribute_cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "log_capture.h"
#include "platform/clock.h"

namespace {

class AttributeCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::SetTickSourceForTest([this] { return now_; });
  }
  // The installed tick source captures this fixture, so it must be removed before the fixture is
  // destroyed.
  void TearDown() override { platform::SetTickSourceForTest(nullptr); }

  // The device: brightness 10, contrast 20, hue 30, saturation 40,
  // sharpness 50, reported with the presence bits of presence_.
  CCameraAttributeCache::ReadFn Read() {
    return [this](ColorAttribute* values, uint32_t* presence) {
      // Counted before the failure check, so that failed reads show up in reads_ too.
      ++reads_;
      if (!readOk_) return false;
      values->brightness = 10;
      values->contrast = 20;
      values->hue = 30;
      values->saturation = 40;
      values->sharpness = 50;
      *presence = presence_;
      return true;
    };
  }
  CCameraAttributeCache::WriteFn Write() {
    return [this](const ColorAttribute& values) {
      written_.push_back(values);
      return writeOk_;
    };
  }

  // Starts from an all-zero record, so a nonzero enable, maximum or default_value after Get was
  // written by the cache.
  static CameraAttributeRecord Request(uint32_t option) {
    CameraAttributeRecord request;
    std::memset(&request, 0, sizeof(request));
    request.camera_index = 5;
    request.option_no = option;
    return request;
  }

  uint32_t now_ = 1000;
  int reads_ = 0;
  bool readOk_ = true;
  bool writeOk_ = true;
  uint32_t presence_ = 0x1F;
  std::vector<ColorAttribute> written_;
  CCameraAttributeCache cache_;
};

TEST_F(AttributeCacheTest, EachOptionReadsItsOwnByteWithTheFixedRange) {
  struct Case {
    uint32_t option;
    uint32_t value;
  };
  for (const Case& c :
       {Case{CameraAttributeRecord::kSharpness, 50}, Case{CameraAttributeRecord::kContrast, 20},
        Case{CameraAttributeRecord::kBrightness, 10}, Case{CameraAttributeRecord::kHue, 30},
        Case{CameraAttributeRecord::kSaturation, 40}}) {
    CameraAttributeRecord request = Request(c.option);
    ASSERT_TRUE(cache_.Get(&request, Read()));
    EXPECT_EQ(request.option_no, c.option);
    EXPECT_EQ(request.value, c.value) << c.option;
    EXPECT_EQ(request.enable, 1u);
    EXPECT_EQ(request.minimum, 0u);
    EXPECT_EQ(request.maximum, 255u);
    EXPECT_EQ(request.default_value, 128u);
    EXPECT_EQ(request.keep, 0u);
  }
  // The clock stands still, so the first Get fills the cache and the other four options are served
  // from it.
  EXPECT_EQ(reads_, 1);
}

TEST_F(AttributeCacheTest, TheDeviceIsAskedOncePer20Seconds) {
  presence_ = 0x01;  // only brightness
  CameraAttributeRecord hue = Request(CameraAttributeRecord::kHue);
  ASSERT_TRUE(cache_.Get(&hue, Read()));
  EXPECT_EQ(hue.enable, 0u);  // the device did not report it
  // An option the device did not report gets the default value 128 instead of the 30 that the
  // reader supplied.
  EXPECT_EQ(hue.value, 128u);

  // An age of 19999 ms is still fresh. The further 1 ms below makes it 20000, which already counts
  // as expired and causes the second read.
  now_ += 19999;
  hue = Request(CameraAttributeRecord::kHue);
  ASSERT_TRUE(cache_.Get(&hue, Read()));
  EXPECT_EQ(reads_, 1);
  EXPECT_EQ(hue.enable, 1u);  // within the cache every option reads as enabled
  CameraAttributeRecord other = Request(7);
  // Preset to 1 so that the clearing is visible: option 7 gets enable 0, while Get still returns
  // true and does not ask the device.
  other.enable = 1;
  EXPECT_TRUE(cache_.Get(&other, Read()));
  EXPECT_EQ(other.enable, 0u);
  EXPECT_EQ(reads_, 1);

  now_ += 1;
  CameraAttributeRecord brightness = Request(CameraAttributeRecord::kBrightness);
  ASSERT_TRUE(cache_.Get(&brightness, Read()));
  EXPECT_EQ(reads_, 2);
  EXPECT_EQ(brightness.value, 10u);
}

TEST_F(AttributeCacheTest, TheFirstCallReadsEvenEarlyInTheTickCount) {
  // At tick 5 a last-read time of 0 would look only 5 ms old. The cache must therefore tell "never
  // read" apart from "read recently", or it would serve values it never fetched.
  now_ = 5;
  CameraAttributeRecord request = Request(CameraAttributeRecord::kContrast);
  ASSERT_TRUE(cache_.Get(&request, Read()));
  EXPECT_EQ(reads_, 1);
  EXPECT_EQ(request.value, 20u);
}

TEST_F(AttributeCacheTest, AFailedReadFailsLogsAndIsNotCached) {
  readOk_ = false;
  LogCapture log;
  CameraAttributeRecord request = Request(CameraAttributeRecord::kHue);
  EXPECT_FALSE(cache_.Get(&request, Read()));
  // Set needs the current values before it can replace one of them, so a failed read ends it
  // before anything is written.
  EXPECT_FALSE(cache_.Set(request, Read(), Write()));
  EXPECT_TRUE(written_.empty());
  EXPECT_TRUE(
      log.Contains(">>NorIPCAMKestrion<< CNorKestrionVideo::GetCameraAttributeExtra fail -1 \n"));
  EXPECT_TRUE(
      log.Contains(">>NorIPCAMKestrion<< CNorKestrionVideo::SetCameraAttributeExtra fail -1 \n"));
  EXPECT_EQ(reads_, 2);  // a failed read is not cached

  readOk_ = true;
  ASSERT_TRUE(cache_.Get(&request, Read()));
  EXPECT_EQ(reads_, 3);
  EXPECT_EQ(request.value, 30u);
}

TEST_F(AttributeCacheTest, SetReplacesOnlyTheRequestedValue) {
  CameraAttributeRecord request = Request(CameraAttributeRecord::kSaturation);
  // 0x1C8 is cut to its low byte 0xC8, which is 200; the upper 0x100 is dropped.
  request.value = 0x1C8;  // only the low byte counts
  ASSERT_TRUE(cache_.Set(request, Read(), Write()));
  ASSERT_EQ(written_.size(), 1u);
  const ColorAttribute& sent = written_[0];
  EXPECT_EQ(sent.brightness, 10);
  EXPECT_EQ(sent.contrast, 20);
  EXPECT_EQ(sent.hue, 30);
  EXPECT_EQ(sent.saturation, 0xC8);
  EXPECT_EQ(sent.sharpness, 50);

  CameraAttributeRecord read = Request(CameraAttributeRecord::kSaturation);
  ASSERT_TRUE(cache_.Get(&read, Read()));
  EXPECT_EQ(read.value, 0xC8u);
  // The single read was made by Set. The following Get finds the new value in the cache, so a
  // successful write updates it.
  EXPECT_EQ(reads_, 1);
}

TEST_F(AttributeCacheTest, KeepFlagResendsTheCurrentValuesAndReturnsTheDevicesAnswer) {
  CameraAttributeRecord request = Request(CameraAttributeRecord::kHue);
  // With keep set, the 99 in value is ignored and the cached hue of 30 is sent again. The write
  // still takes place, and its answer becomes the result of Set.
  request.keep = 1;
  request.value = 99;
  writeOk_ = false;
  EXPECT_FALSE(cache_.Set(request, Read(), Write()));
  ASSERT_EQ(written_.size(), 1u);
  EXPECT_EQ(written_[0].hue, 30);

  writeOk_ = true;
  EXPECT_TRUE(cache_.Set(request, Read(), Write()));
  EXPECT_EQ(written_[1].hue, 30);
  CameraAttributeRecord read = Request(CameraAttributeRecord::kHue);
  ASSERT_TRUE(cache_.Get(&read, Read()));
  EXPECT_EQ(read.value, 30u);
}

}  // namespace
