// What the event thread decodes from the recorder's event answers: the
// per-input states, the output states of one answer, the playback change,
// the cursor of the next request and the channel names to match.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "api/camera_state.h"
#include "platform/clock.h"

constexpr size_t kInputStateCount = 256;
constexpr size_t kEventChannelCount = 256;

using KSCameraStateArray = std::array<KSCameraState, kCameraStateCount>;

// Channels whose recording mark an answer cleared: every connection's own
// mark of such a channel is cleared with it.
using KSRecordingMarkClears = std::bitset<kCameraStateCount>;

struct KSInputState {
  platform::SystemTime stChangeTime;
  uint8_t byState;  // 1 active
  uint8_t byMark;   // changed, not yet reported
  uint8_t byReserved[6];
};

static_assert(sizeof(KSInputState) == 24);

using KSInputStateArray = std::array<KSInputState, kInputStateCount>;

struct KSOutputState {
  int32_t nNumber;  // 0-based output number
  char szKey[128];  // the recorder's member name
  platform::SystemTime stTime;
  uint8_t byState;  // 1 active
};

struct KSPlaybackResult {
  int32_t bChanged = 0;
  int32_t nValue = 0;
};

struct KSEventCursor {
  int32_t reader_id = 0;
  int32_t sequence = 0;
  int32_t lap_number = 0;

  bool AtStart() const { return reader_id == 0 && sequence == 0 && lap_number == 0; }
  void Reset() { *this = KSEventCursor{}; }
};

struct KSEventChannel {
  int32_t nPosition;
  char szName[128];
};

struct KSEventChannelTable {
  uint32_t dwCount = 0;
  std::array<KSEventChannel, kEventChannelCount> entries{};
};
