// The PTZ information record of a connection without a channel table.
#include <gtest/gtest.h>

#include <cstring>

#include "../device_session/session_test_support.h"
#include "ipcamx/ptz_records.h"

namespace {

TEST(PtzInfoTest, WithoutAChannelTableTheMaskBitDecides) {
  DebugLogCapture log;
  CKestrionCore core;
  DeviceSessionTestAccess::SetCameraIndex(core, 2);
  // Camera index 2 is tested by bit 2: 0x4 has it set, while 0x3 holds only bits 0 and 1.
  for (const uint32_t mask : {0x4u, 0x3u}) {
    core.ChannelBlock().dwPTZChannelMask = mask;
    PTZInfo info;
    // Filled with junk so each field checked below must really have been written, zeros included.
    std::memset(&info, 0xAB, sizeof(info));
    // The 9 only shows up in the log. The mask bit and the reported camera_index follow the
    // session's index 2.
    EXPECT_TRUE(core.GetPTZInfo(&info, 9));
    EXPECT_EQ(info.has_ptz, mask == 0x4u ? 1u : 0u) << mask;
    EXPECT_EQ(info.fixed_04, 0x12C0u);
    EXPECT_EQ(info.fixed_08, 0u);
    EXPECT_EQ(info.fixed_0c, 3u);
    EXPECT_EQ(info.camera_index, 2u);
    EXPECT_STREQ(info.name, "Aurelcast_1");
  }
  EXPECT_TRUE(log.Contains("CKSPTZ::GetPTZInfo-1 nIndex(9) m_ipcam_index(2) enable(1)"));
  EXPECT_TRUE(
      log.Contains("CKSPTZ::GetPTZInfo-2 nIndex(9) m_ipcam_index(2) m_pSNVR(0) "
                   "camera_ptz_control(3) "));

  // A camera index of 32 or more has no bit.
  DeviceSessionTestAccess::SetCameraIndex(core, 33);
  // With every bit set, a shift count of 33 that wrapped round to bit 1 would wrongly report PTZ.
  core.ChannelBlock().dwPTZChannelMask = 0xFFFFFFFFu;
  PTZInfo info{};
  core.GetPTZInfo(&info, 0);
  EXPECT_EQ(info.has_ptz, 0u);
}

}  // namespace
