/*
 * Decodes one JSON event answer into the caller's state arrays and marks what changed, so that a
 * later step can report just the changes. The answer's cursor is read first, then playback, then
 * the alarm list element by element. Each element's time is parsed once and handed down to the
 * channel, input and output decoding. Channel entries find their camera state through the channel
 * name table, and values are compared with the stored state before most marks are set. The arrays
 * therefore have to persist between calls, while the output list is rebuilt from each answer that
 * has an alarm list.
 */
#include "events/event_check_response.h"

#include <cstring>
#include <optional>
#include <string>

#include "api/json_lookup.h"
#include "api/log_text.h"
#include "api/parse_text.h"
#include "api/response_envelope.h"
#include "platform/debug_output.h"

namespace {

// The number after the arrow; none when the arrow is missing or in first place.
std::optional<int32_t> NumberAfterArrow(std::string_view name, std::string_view arrow) {
  // The text after the arrow is the number: "Local->2" has the arrow at 5, so parsing starts at 7
  // with "2".
  const size_t pos = name.find(arrow);
  if (pos == std::string_view::npos || pos == 0) return std::nullopt;
  return parse_text::ToInt(name.substr(pos + arrow.size()));
}

// Folds only the ASCII letters A to Z, independent of the locale; other bytes must match exactly.
// Comparing lengths first keeps the loop inside both texts.
bool EqualsIgnoringCase(std::string_view a, const char* b) {
  const size_t length = std::strlen(b);
  if (a.size() != length) return false;
  for (size_t i = 0; i < length; ++i) {
    const auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Text of a cause member; false when absent or not a text.
bool CauseText(const Json::Value& flags, const char* cause, std::string& out) {
  return json::ReadString(flags, {cause}, out);
}

// The element's time, parsed once and applied to every change it carries.
struct ElementTime {
  // When the time can't be parsed, valid stays false and ApplyTo leaves the target's earlier time
  // in place, though the state change itself is still made.
  std::string text;
  bool valid = false;
  platform::SystemTime time{};

  void ApplyTo(platform::SystemTime& target) const {
    if (valid) target = time;
  }
};

// Sets bChanged whenever the member is present, even if the value equals the previous one. Without
// the member, playback is left as it was, so a value read earlier from the same answer survives.
bool ReadPlayback(const Json::Value& node, KSPlaybackResult& playback) {
  bool value = false;
  if (!json::ReadBool(node, {"device_playback_status"}, value)) return false;
  playback.nValue = value ? 1 : 0;
  playback.bChanged = 1;
  platform::DebugOutputW(platform::Format(
      ">>NorIPCamKestrion<< CKestrionHttpParser::ERMEventCheckResponse playback vaild : "
      "bPlayback(%d)\n",
      playback.nValue));
  return true;
}

// Every "local"/"Local" member with a bool value becomes an output state.
void ReadOutputStates(const Json::Value& states, const ElementTime& time, int32_t& outputCount,
                      std::vector<KSOutputState>& outputs) {
  if (!states.isObject()) return;
  for (auto it = states.begin(); it != states.end(); ++it) {
    if (!it->isBool()) continue;
    const std::string name = it.name();
    // Other bool members of the object are no outputs and are skipped.
    if (name.find("local") == std::string::npos && name.find("Local") == std::string::npos) {
      continue;
    }
    KSOutputState node;
    std::memset(&node, 0, sizeof(node));
    node.nNumber = EventOutputNumber(name);
    // Longer names are cut to the buffer less one byte; the cleared node supplies the terminator.
    std::memcpy(node.szKey, name.data(), std::min(name.size(), sizeof(node.szKey) - 1));
    time.ApplyTo(node.stTime);
    node.byState = it->asBool() ? 1 : 0;
    outputs.push_back(node);
    ++outputCount;
  }
}

// What is the same for all channel entries of one element. It holds a reference to the element's
// time and borrowed pointers, so it must not outlive the DecodeElement call that builds it.
struct ChannelContext {
  const ElementTime& time;
  const char* token;
  int32_t channelAlarmSize;
  KSRecordingMarkClears* recordingCleared;
};

void DecodeChannelAlarm(const Json::Value& entry, const KSEventChannelTable& channels,
                        const ChannelContext& context, KSCameraStateArray& cameras,
                        KSInputStateArray& inputs) {
  std::string channelName;
  // Without a channel name no state can be chosen, so the whole entry is dropped, its input alarm
  // included.
  if (!json::ReadString(entry, {"channel"}, channelName)) return;
  const uint32_t count = std::min<uint32_t>(channels.dwCount, kEventChannelCount);
  int32_t p = -1;
  for (uint32_t i = 0; i < count; ++i) {
    // The first matching name decides, and its nPosition, not the table index, selects the camera
    // state.
    if (EqualsIgnoringCase(channelName, channels.entries[i].szName)) {
      p = channels.entries[i].nPosition;
      break;
    }
  }
  // An unknown name leaves p at -1; this also keeps a position outside the state array from being
  // used as an index.
  if (p < 0 || static_cast<size_t>(p) >= cameras.size()) return;
  KSCameraState& state = cameras[static_cast<size_t>(p)];

  std::string connectStatus;
  // The connection status only produces a log line; no state or mark depends on it.
  if (json::ReadString(entry, {"camera_connect_status", "connect_status"}, connectStatus)) {
    const std::string lower = parse_text::Lower(connectStatus);
    if (parse_text::Contains(lower, "off") || parse_text::Contains(lower, "fail")) {
      platform::DebugOutputW(platform::Format(
          ">>VARUvuzEzu<< ERMEventCheckResponse camera_connect_status ERROR cam index(%d) "
          "status(%s)\n",
          p, LogText(lower).c_str()));
    }
  }

  bool motion = false;
  // The mark is set only on a real change: with byMotion 0, a first true stores 1 and sets the
  // mark, and a second true does nothing, so its time stays that of the change.
  if (json::ReadBool(entry, {"motion_alarm"}, motion) && (motion ? 1 : 0) != state.byMotion) {
    context.time.ApplyTo(state.stChangeTime);
    state.byMotion = motion ? 1 : 0;
    state.byMotionMark = 1;
  }

  const std::string timeText = LogText(context.time.text);
  const Json::Value* recordFlag = json::Find(entry, {"record_flag"});
  if (recordFlag != nullptr && !recordFlag->isNull()) {
    bool includesMotion = false;
    const int32_t recording = EventRecordingValue(*recordFlag, includesMotion);
    // Runs after motion_alarm, so an active motion cause overrides a false motion_alarm of the
    // same entry. It sets the mark and time even when byMotion is already 1.
    if (includesMotion) {
      context.time.ApplyTo(state.stChangeTime);
      state.byMotion = 1;
      state.byMotionMark = 1;
      platform::DebugOutputW(
          platform::Format(">>VARUvuzEzu<< ERMEventCheckResponse record_flag-include motion data "
                           "str(%s)cam_token:nIndex(%s:%d) IsRecording(%d) CbbIsRecording(%d) -- "
                           "ch_alarm_size(%d) \n",
                           timeText.c_str(), context.token, p, state.byRecording,
                           state.byRecordingMark, context.channelAlarmSize));
    }
    // Unlike motion and video loss, a recording change leaves stChangeTime alone.
    if (recording != state.byRecording) {
      state.byRecording = static_cast<uint8_t>(recording);
      state.byRecordingMark = 1;
      platform::DebugOutputW(platform::Format(
          ">>VARUvuzEzu<< ERMEventCheckResponse record_flag - str(%s) cam_token:nIndex(%s:%d) -- "
          "ch_alarm_size(%d) \n",
          timeText.c_str(), context.token, p, context.channelAlarmSize));
    } else {
      platform::DebugOutputW(platform::Format(
          ">>VARUvuzEzu<< ERMEventCheckResponse record_flag-2 str(%s)cam_token:nIndex(%s:%d) "
          "IsRecording(%d) CbbIsRecording(%d) -- ch_alarm_size(%d) \n",
          timeText.c_str(), context.token, p, state.byRecording, state.byRecordingMark,
          context.channelAlarmSize));
    }
  } else {
    // Without a record_flag a pending recording report is withdrawn, but byRecording keeps its
    // last value. The channel is noted for the caller, who can't otherwise tell a mark cleared
    // here from one that was never set.
    state.byRecordingMark = 0;
    if (context.recordingCleared != nullptr) context.recordingCleared->set(static_cast<size_t>(p));
    platform::DebugOutputW(
        platform::Format(">>VARUvuzEzu<< ERMEventCheckResponse SET bCbbIsRecording false "
                         "str(%s)cam_token:nIndex(%s:%d) IsRecording(%d) CbbIsRecording(%d) -- "
                         "ch_alarm_size(%d) \n",
                         timeText.c_str(), context.token, p, state.byRecording,
                         state.byRecordingMark, context.channelAlarmSize));
  }

  bool videoLoss = false;
  if (json::ReadBool(entry, {"videoloss"}, videoLoss) && (videoLoss ? 1 : 0) != state.byVideoLoss) {
    context.time.ApplyTo(state.stChangeTime);
    state.byVideoLoss = videoLoss ? 1 : 0;
    state.byVideoLossMark = 1;
  }

  bool ioAlarm = false;
  if (json::ReadBool(entry, {"io_alarm"}, ioAlarm)) {
    std::string inputName;
    const int32_t number =
        json::ReadString(entry, {"input"}, inputName) ? EventInputNumber(inputName) : p;
    // Input numbers come from the device's text, so they are checked against the array before use.
    if (number >= 0 && static_cast<size_t>(number) < inputs.size()) {
      KSInputState& input = inputs[static_cast<size_t>(number)];
      if ((ioAlarm ? 1 : 0) != input.byState) {
        context.time.ApplyTo(input.stChangeTime);
        input.byState = ioAlarm ? 1 : 0;
        input.byMark = 1;
      }
    }
  }
}

void DecodeElement(const Json::Value& element, const KSEventChannelTable& channels,
                   const char* token, KSCameraStateArray& cameras, KSPlaybackResult& playback,
                   KSInputStateArray& inputs, int32_t& outputCount,
                   std::vector<KSOutputState>& outputs, KSRecordingMarkClears* recordingCleared) {
  // Parsed before anything else in the element, since outputs, cameras and inputs all take their
  // time from it.
  ElementTime time;
  json::ReadString(element, {"time"}, time.text);
  time.valid = ParseDeviceTime(time.text, time.time);

  const Json::Value* system = json::FindArray(element, {"system_alarm"});
  // Only the first system_alarm entry is decoded; further ones are ignored.
  if (system != nullptr && !system->empty() && !(*system)[0].isNull()) {
    const Json::Value& first = (*system)[0];
    ReadPlayback(first, playback);
    const Json::Value* states = json::FindObject(first, {"alarm_out_state"});
    if (states != nullptr) ReadOutputStates(*states, time, outputCount, outputs);
  }

  const Json::Value* channelAlarm = json::FindArray(element, {"channel_alarm"});
  if (channelAlarm != nullptr && !channelAlarm->empty()) {
    const ChannelContext context{time, token, static_cast<int32_t>(channelAlarm->size()),
                                 recordingCleared};
    for (const Json::Value& entry : *channelAlarm) {
      if (entry.isNull()) continue;
      DecodeChannelAlarm(entry, channels, context, cameras, inputs);
    }
  }

  const Json::Value* states = json::Find(element, {"alarm_out_state"});
  if (states != nullptr && (states->isObject() || states->isArray()) && !states->empty()) {
    // The outputs may come as an object or as an array, of which only the first element counts.
    // The empty check above ensures that this element exists. These outputs are appended to those
    // from system_alarm, so one output can be listed twice.
    const Json::Value& object = states->isArray() ? (*states)[0] : *states;
    ReadOutputStates(object, time, outputCount, outputs);
  }
}

}  // namespace

// The result 0 stands for output 1 as well as for a name without a usable number, so callers can't
// tell the two apart.
int32_t EventOutputNumber(std::string_view name) {
  const std::optional<int32_t> value = NumberAfterArrow(name, "->");
  if (!value) return 0;
  if (*value < 1) {
    platform::DebugOutputA(
        platform::Format(">>VARuvuzEzu<< ERMEventCheckResponse event output index error, (%s)\n",
                         LogText(name).c_str()));
    return 0;
  }
  return *value - 1;
}

// A name without a usable number falls back to input 0, the same slot as "Local<-1".
int32_t EventInputNumber(std::string_view name) {
  const std::optional<int32_t> value = NumberAfterArrow(name, "<-");
  if (!value) return 0;
  if (*value < 1) {
    platform::DebugOutputA(
        platform::Format(">>VARuvuzEzu<< ERMEventCheckResponse event input index error, (%s)\n",
                         LogText(name).c_str()));
    return 0;
  }
  return *value - 1;
}

int32_t EventRecordingValue(const Json::Value& recordFlag, bool& includesMotion) {
  includesMotion = false;
  if (!recordFlag.isObject() || recordFlag.empty()) return 0;
  std::string text;
  if (CauseText(recordFlag, "m", text)) {
    // "G" in the motion cause means motion without recording: {"m":"G"} alone sets includesMotion
    // and returns 0, while {"m":"R"} sets it and returns 1. After a "G" the other causes are still
    // tried and can make the result 1.
    if (parse_text::Contains(text, "R") || parse_text::Contains(text, "G")) includesMotion = true;
    if (parse_text::Contains(text, "R")) return 1;
  }
  for (const char* cause : {"i", "p", "s"}) {
    if (CauseText(recordFlag, cause, text) && parse_text::Contains(text, "R")) return 1;
  }
  // This cause needs "SR" or "MR"; a lone "R", enough for the others, doesn't count here.
  if (CauseText(recordFlag, "r", text) &&
      (parse_text::Contains(text, "SR") || parse_text::Contains(text, "MR"))) {
    return 1;
  }
  for (const char* cause : {"h", "c"}) {
    if (CauseText(recordFlag, cause, text) && parse_text::Contains(text, "R")) return 1;
  }
  return 0;
}

bool ERMEventCheckResponse(KSEventCursor& cursor, KSCameraStateArray& cameras,
                           const KSEventChannelTable& channels, std::string_view answer,
                           KSPlaybackResult& playback, KSInputStateArray& inputs,
                           int32_t& outputCount, std::vector<KSOutputState>& outputs,
                           const char* eventCoreToken, KSRecordingMarkClears* recordingCleared) {
  Json::Value root;
  if (!json::Parse(answer, root) || !CheckResult(root)) return false;
  const Json::Value* data = json::Find(root, {"data"});
  if (data == nullptr || data->isNull()) return false;

  // The cursor comes before all state, so an answer with an incomplete cursor leaves cameras,
  // inputs, outputs and playback untouched.
  if (!json::ReadInt(*data, {"reader_id"}, cursor.reader_id)) return false;
  if (!json::ReadInt(*data, {"sequence"}, cursor.sequence)) return false;
  if (!json::ReadInt(*data, {"lap_number"}, cursor.lap_number)) return false;

  // Playback at the top level is read first; a system_alarm entry further down may replace it.
  ReadPlayback(*data, playback);

  const Json::Value* alarms = json::FindArray(*data, {"alarm_list"});
  if (alarms != nullptr) {
    // Outputs are cleared only when the answer has an alarm list. An empty list gives count 0,
    // whereas an answer without one keeps the outputs the caller passed in.
    outputCount = 0;
    outputs.clear();
    const char* token = eventCoreToken != nullptr ? eventCoreToken : "";
    // Elements are applied in list order to the same arrays, so for one channel the last element's
    // value stands.
    for (const Json::Value& element : *alarms) {
      if (element.isNull()) continue;
      DecodeElement(element, channels, token, cameras, playback, inputs, outputCount, outputs,
                    recordingCleared);
    }
  }
  return true;
}
