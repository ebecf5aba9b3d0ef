// The status records that carry a recorder's event states to the host of one
// connection. Each report reads the marks of a camera state array, sends its
// record through the connection's event callback and clears the mark once
// the record was delivered.
#pragma once

#include <cstdint>

#include "events/event_state.h"
#include "ipcamx/status_record.h"
#include "platform/clock.h"

class CKestrionCore;

namespace event_reports {

constexpr uint32_t kMotionBit = 1;
constexpr uint32_t kIOBit = 2;

// Time record of the host from the recorder's time record (same layout).
IPCamXTime HostTime(const platform::SystemTime& time);

// Reports about the connection's own channel.
void Motion(CKestrionCore& core, KSCameraStateArray& cameras);
void VideoLoss(CKestrionCore& core, KSCameraStateArray& cameras);
// Picture mode: every channel of the recorder.
void AllChannelMotion(CKestrionCore& core, KSCameraStateArray& cameras);
void AllChannelVideoLoss(CKestrionCore& core, KSCameraStateArray& cameras);
// The recording map of the first 64 channels, and the channel's recording
// state when its mark is set or forced is true; true when that state record
// was delivered.
bool Recording(CKestrionCore& core, KSCameraStateArray& cameras, bool forced);
void Playback(CKestrionCore& core, int32_t value);
// The forced motion record: the channel's current motion state.
void ForcedMotion(CKestrionCore& core, uint8_t motion, const platform::SystemTime& time);

// An I/O trigger record with its tag, length, type and the time words of
// changeTime.
IOTriggerEventData MakeIOTriggerRecord(const platform::SystemTime& changeTime);
void IOTrigger(CKestrionCore& core, const IOTriggerEventData& record,
               const platform::SystemTime& time);
void ForcedIOTrigger(CKestrionCore& core, const platform::SystemTime& time, uint32_t inputs,
                     uint32_t outputs);
// Sends the I/O description when the connection's I/O state word changed.
void IODescriptionCheck(CKestrionCore& core, const IOTriggerEventData& record,
                        const platform::SystemTime& time);

}  // namespace event_reports
