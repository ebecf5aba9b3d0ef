#include "events/event_reports.h"

#include <algorithm>
#include <cstring>

#include "core/kestrion_core.h"
#include "events/io_trigger_time.h"
#include "ipcamx/device_capability.h"
#include "platform/debug_output.h"

namespace event_reports {

namespace {

// The map has two 32-bit words with one bit per channel.
constexpr uint32_t kRecordingMapChannels = 64;
constexpr uint32_t kRecordingStateFixed16 = 4;
constexpr uint32_t kRecordingStateFixed20 = 12;
constexpr uint32_t kStatusRecording = 5;
constexpr uint32_t kStatusNotRecording = 1;
constexpr uint32_t kPlaybackRuns = 1;
constexpr uint32_t kPlaybackStopped = 2;
// Lengths given to the host in place of the structures' sizes.
constexpr uint32_t kIOInfoHeaderLength = 4;
constexpr uint32_t kDescriptionLength = 4;
constexpr uint32_t kPlaybackLength = 4;

// The connection's channel when it indexes the state arrays.
bool OwnChannel(CKestrionCore& core, size_t& channel) {
  // Guards the array access of the callers: a negative index or one at or above kCameraStateCount
  // returns false and leaves channel unchanged.
  const int32_t index = core.CameraIndex();
  if (index < 0 || static_cast<size_t>(index) >= kCameraStateCount) return false;
  channel = static_cast<size_t>(index);
  return true;
}

// Leaves stTime zero for the caller to fill. The data is not copied, so it must stay alive until
// the callback has returned.
cbInfo MakeRecord(int32_t camera, uint32_t type, void* data, uint32_t length) {
  cbInfo record;
  std::memset(&record, 0, sizeof(record));
  record.iCamNum = camera;
  record.ulType = type;
  record.pData = data;
  record.ulDataLen = length;
  return record;
}

// The caller chooses the length: the trigger record passes its full size, the I/O description
// passes 4.
void FillHeader(EventDataHeader& header, uint32_t length, uint32_t type) {
  std::memcpy(header.tag, EventDataHeader::kTag, sizeof(header.tag));
  header.length = length;
  header.type = type;
  header.reserved = 0;
}

// Sends the motion record of one channel; true when the host received it.
bool SendMotion(CKestrionCore& core, size_t channel, const KSCameraState& state) {
  MotionEventData data;
  std::memset(&data, 0, sizeof(data));
  data.channel = static_cast<uint32_t>(channel);
  data.moving = state.byMotion;
  cbInfo record =
      MakeRecord(static_cast<int32_t>(channel), cbInfo::kTypeMotion, &data, sizeof(data));
  record.stTime = HostTime(state.stChangeTime);
  // EventCallback returns 1 only after calling the host; during a release or without a callback
  // control it returns 0, and the caller keeps the mark.
  return core.EventCallback(&record) == 1;
}

bool SendVideoLoss(CKestrionCore& core, size_t channel, const KSCameraState& state) {
  VideoLossEventData data;
  std::memset(&data, 0, sizeof(data));
  data.channel = static_cast<uint16_t>(channel);
  data.lost = state.byVideoLoss;
  // The state is told twice, by the record type and by data.lost, and both must agree.
  cbInfo record =
      MakeRecord(static_cast<int32_t>(channel),
                 state.byVideoLoss != 0 ? cbInfo::kTypeVideoLost : cbInfo::kTypeVideoPresent, &data,
                 sizeof(data));
  record.stTime = HostTime(state.stChangeTime);
  return core.EventCallback(&record) == 1;
}

void SendIOTrigger(CKestrionCore& core, const IOTriggerEventData& trigger,
                   const platform::SystemTime& time) {
  // Comes before the mask test, so a changed I/O description is sent even to a connection that has
  // not enabled I/O events.
  IODescriptionCheck(core, trigger, time);
  if ((core.EventBitMask() & kIOBit) == 0) return;
  // pData takes a non-const pointer, so the host gets a copy and the caller's record stays as it
  // is for further use.
  IOTriggerEventData data = trigger;
  cbInfo record = MakeRecord(core.CameraIndex(), cbInfo::kTypeIOTrigger, &data, sizeof(data));
  record.stTime = HostTime(time);
  core.EventCallback(&record);
}

}  // namespace

IPCamXTime HostTime(const platform::SystemTime& time) {
  // Checks only the sizes at compile time; the byte copy also relies on both structures having the
  // same field order.
  static_assert(sizeof(IPCamXTime) == sizeof(platform::SystemTime));
  IPCamXTime out;
  std::memcpy(&out, &time, sizeof(out));
  return out;
}

void Motion(CKestrionCore& core, KSCameraStateArray& cameras) {
  size_t channel = 0;
  if (!OwnChannel(core, channel)) return;
  KSCameraState& state = cameras[channel];
  if (state.byMotionMark == 0) return;
  const uint32_t mask = core.EventBitMask();
  platform::DebugPrintA(
      ">>NorIPCamKestrion<< CallbackMotion-a nCam(%d) token(%s) bTrigger(%d) "
      "m_dwEventBitMask(0x%x)\n",
      static_cast<int>(channel), core.ProfileToken(), state.byMotion, mask);
  // With the motion bit off the mark stays set, so the change can still be reported once the bit
  // is on.
  if ((mask & kMotionBit) != 0 && SendMotion(core, channel, state)) state.byMotionMark = 0;
}

void VideoLoss(CKestrionCore& core, KSCameraStateArray& cameras) {
  size_t channel = 0;
  if (!OwnChannel(core, channel)) return;
  KSCameraState& state = cameras[channel];
  if (state.byVideoLossMark == 0) return;
  // Video loss has no mask bit to pass; a set mark is enough.
  if (SendVideoLoss(core, channel, state)) state.byVideoLossMark = 0;
}

void AllChannelMotion(CKestrionCore& core, KSCameraStateArray& cameras) {
  const uint32_t mask = core.EventBitMask();
  // Returns before any mark is touched, so all pending motion changes are kept.
  if ((mask & kMotionBit) == 0) {
    platform::DebugPrintA(
        ">>NorIPCamKestrion<< CallbackAllCamMotion no event bitmask callback return - index(%d) "
        "token(%s) m_dwEventBitMask(0x%x)\n",
        core.CameraIndex(), core.ProfileToken(), mask);
    return;
  }
  for (size_t channel = 0; channel < cameras.size(); ++channel) {
    KSCameraState& state = cameras[channel];
    // The record carries the number of the changed channel, not the connection's own. Marks are
    // cleared one by one, so a failed delivery affects only its own channel.
    if (state.byMotionMark != 0 && SendMotion(core, channel, state)) state.byMotionMark = 0;
  }
}

void AllChannelVideoLoss(CKestrionCore& core, KSCameraStateArray& cameras) {
  for (size_t channel = 0; channel < cameras.size(); ++channel) {
    KSCameraState& state = cameras[channel];
    if (state.byVideoLossMark != 0 && SendVideoLoss(core, channel, state)) {
      state.byVideoLossMark = 0;
    }
  }
}

bool Recording(CKestrionCore& core, KSCameraStateArray& cameras, bool forced) {
  RecordingMapEventData map;
  std::memset(&map, 0, sizeof(map));
  const uint32_t channels = std::min<uint32_t>(kRecordingMapChannels, core.SettledCameraCount());
  for (uint32_t i = 0; i < channels; ++i) {
    if (cameras[i].byRecording != 1) continue;
    if (i < 32) {
      map.recording_low |= uint32_t{1} << i;
    } else {
      map.recording_high |= uint32_t{1} << (i - 32);
    }
  }
  cbInfo mapRecord = MakeRecord(core.CameraIndex(), cbInfo::kTypeRecordingMap, &map, sizeof(map));
  platform::DebugPrintW(
      ">>NorIPCamKestrion<< B4 CallbackIsRecording token(%s) staRecData.cam_video_rec(0x%x), "
      "staRecData.cam_video_rec2(0x%x), cbInfo.iCamNum(%d), cbInfo.ulType(0x%x)\n",
      core.ProfileToken(), map.recording_low, map.recording_high, mapRecord.iCamNum,
      mapRecord.ulType);
  core.EventCallback(&mapRecord);

  size_t channel = 0;
  if (!OwnChannel(core, channel)) return false;
  KSCameraState& state = cameras[channel];
  if (state.byRecordingMark == 0 && !forced) return false;
  const IPCamXTime now = HostTime(platform::LocalTime());
  RecordingStateEventData data;
  std::memset(&data, 0, sizeof(data));
  data.time = now;
  data.fixed_16 = kRecordingStateFixed16;
  data.fixed_20 = kRecordingStateFixed20;
  data.channel = static_cast<uint32_t>(channel);
  data.status = state.byRecording != 0 ? kStatusRecording : kStatusNotRecording;
  cbInfo record =
      MakeRecord(static_cast<int32_t>(channel), cbInfo::kTypeRecordingState, &data, sizeof(data));
  record.stTime = now;
  platform::DebugPrintW(
      ">>NorIPCamKestrion<< B4 CallbackIsRecording token(%s) ks_status_header.h.rep_id(0x%x), "
      "cbInfo.iCamNum(%d), cbInfo.ulType(0x%x) dwCamStatus(%d)\n",
      core.ProfileToken(), cbInfo::kTypeRecordingState, record.iCamNum, cbInfo::kTypeRecordingState,
      data.status);
  if (core.EventCallback(&record) != 1) return false;
  state.byRecordingMark = 0;
  platform::DebugPrintW(
      ">>NorIPCamKestrion<< AF CallbackIsRecording Set bCbbIsRecording false token(%s)\n",
      core.ProfileToken());
  return true;
}

void Playback(CKestrionCore& core, int32_t value) {
  PlaybackEventData data;
  std::memset(&data, 0, sizeof(data));
  // Any nonzero value counts as running: 1 gives state 1, and 0 gives state 2.
  data.state = value != 0 ? kPlaybackRuns : kPlaybackStopped;
  cbInfo record = MakeRecord(core.CameraIndex(), cbInfo::kTypePlayback, &data, kPlaybackLength);
  record.stTime = HostTime(platform::LocalTime());
  core.EventCallback(&record);
}

// Takes the state as an argument and clears no mark, so a pending change is still reported by
// Motion later.
void ForcedMotion(CKestrionCore& core, uint8_t motion, const platform::SystemTime& time) {
  const uint32_t mask = core.EventBitMask();
  const int32_t channel = core.CameraIndex();
  platform::DebugPrintA(
      ">>NorIPCamKestrion<< CallbackMotion-b nCam(%d) token(%s) bTrigger(%d) "
      "m_dwEventBitMask(0x%x)\n",
      channel, core.ProfileToken(), motion, mask);
  if ((mask & kMotionBit) == 0) return;
  MotionEventData data;
  std::memset(&data, 0, sizeof(data));
  data.channel = static_cast<uint32_t>(channel);
  data.moving = motion;
  cbInfo record = MakeRecord(channel, cbInfo::kTypeMotion, &data, sizeof(data));
  record.stTime = HostTime(time);
  core.EventCallback(&record);
}

IOTriggerEventData MakeIOTriggerRecord(const platform::SystemTime& changeTime) {
  IOTriggerEventData record;
  std::memset(&record, 0, sizeof(record));
  // The header gives the length of the whole record. The trigger word stays 0 here and has to be
  // filled in before sending.
  FillHeader(record.header, sizeof(record), cbInfo::kTypeIOTrigger);
  record.time = MakeIOTriggerTime(changeTime);
  return record;
}

void IOTrigger(CKestrionCore& core, const IOTriggerEventData& record,
               const platform::SystemTime& time) {
  platform::DebugPrintA(
      ">>NorIPCamKestrion<< CallbackIOTrigger-a index(%d) token(%s) "
      "gpio_triggered(0x%x)gpio_value(0x%x) m_dwEventBitMask(0x%x)\n",
      core.CameraIndex(), core.ProfileToken(), record.trigger, record.reserved_32,
      core.EventBitMask());
  SendIOTrigger(core, record, time);
}

void ForcedIOTrigger(CKestrionCore& core, const platform::SystemTime& time, uint32_t inputs,
                     uint32_t outputs) {
  IOTriggerEventData record = MakeIOTriggerRecord(time);
  // Outputs take the upper 16 bits and inputs the lower: inputs 0x5 and outputs 0x2 give 0x20005.
  // Inputs must fit in 16 bits, or they would add into the output half.
  record.trigger = outputs * 65536u + inputs;
  platform::DebugPrintA(
      ">>NorIPCamKestrion<< CallbackIOTrigger-b index(%d) token(%s) in(0x%x) out(0x%x) "
      "gpio_triggered(0x%x)gpio_value(0x%x) m_dwEventBitMask(0x%x)\n",
      core.CameraIndex(), core.ProfileToken(), inputs, outputs, record.trigger, record.reserved_32,
      core.EventBitMask());
  SendIOTrigger(core, record, time);
}

void IODescriptionCheck(CKestrionCore& core, const IOTriggerEventData& record,
                        const platform::SystemTime& time) {
  IOInfoChangedEventData data;
  std::memset(&data, 0, sizeof(data));
  uint32_t changed = 0;
  // BuildIOInfo fills the description and tells through changed whether it differs; with 0 nothing
  // is sent.
  core.BuildIOInfo(&data.info, &changed);
  if (changed == 0) return;
  FillHeader(data.header, kIOInfoHeaderLength, cbInfo::kTypeIOInfoChanged);
  // Takes the trigger's time words, so the description and the trigger that follows it carry the
  // same time.
  data.time = record.time;
  cbInfo out =
      MakeRecord(core.CameraIndex(), cbInfo::kTypeIOInfoChanged, &data, kDescriptionLength);
  out.stTime = HostTime(time);
  core.EventCallback(&out);
}

}  // namespace event_reports
