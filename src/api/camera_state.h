// Last event state of one channel, as the event thread decodes it; every
// core keeps its own array of them under its event-state lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/clock.h"

struct KSCameraState {
  platform::SystemTime stChangeTime;
  uint8_t byMotion;         // 1 active
  uint8_t byMotionMark;     // changed, not yet reported
  uint8_t byVideoLoss;      // 1 lost
  uint8_t byVideoLossMark;  // changed, not yet reported
  uint8_t byRecording;      // 1 recording
  uint8_t byRecordingMark;  // to be reported
};

static_assert(offsetof(KSCameraState, byMotion) == 16);
static_assert(offsetof(KSCameraState, byVideoLoss) == 18);
static_assert(offsetof(KSCameraState, byRecordingMark) == 21);
static_assert(sizeof(KSCameraState) == 22);

constexpr size_t kCameraStateCount = 256;
