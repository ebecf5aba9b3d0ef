// Decoding of the "/API/Event/Check" answer into an event list item's state.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "events/event_state.h"

// Output number of a member name such as "Local->2" (1): the number after
// "->" minus 1; 0 without such a part or for a number below 1.
int32_t EventOutputNumber(std::string_view name);
// Input number of a name such as "Local<-3" (2), by the same rule with "<-".
int32_t EventInputNumber(std::string_view name);

// Recording state of a "record_flag" value: returns 1 when a cause says the
// channel records; includesMotion is set when the motion cause is active.
int32_t EventRecordingValue(const Json::Value& recordFlag, bool& includesMotion);

// Writes the cursor, both state arrays (changes and their marks), the
// playback change and the output states of the answer. False when the
// answer is not a successful event answer with a complete cursor; what was
// written before the failure stays. eventCoreToken only appears in log lines.
// recordingCleared, when given, gets the channels whose recording mark an
// entry without "record_flag" cleared.
bool ERMEventCheckResponse(KSEventCursor& cursor, KSCameraStateArray& cameras,
                           const KSEventChannelTable& channels, std::string_view answer,
                           KSPlaybackResult& playback, KSInputStateArray& inputs,
                           int32_t& outputCount, std::vector<KSOutputState>& outputs,
                           const char* eventCoreToken,
                           KSRecordingMarkClears* recordingCleared = nullptr);
