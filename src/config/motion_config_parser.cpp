/*
 * Moves a camera's motion-detection setting between the recorder's JSON and plain values. The
 * reader fills the outputs it can and leaves early when the answer, the camera or the region array
 * is missing; the two builders produce the write and query bodies. Cell values pass through
 * unsigned bytes on the way in and signed ones on the way out, so both directions must keep the
 * same width.
 */
#include "config/motion_config_parser.h"

#include <algorithm>

#include "api/json_lookup.h"
#include "api/response_envelope.h"
#include "config/json_string.h"
#include "platform/debug_output.h"

void GetMotionConfigResponse(std::string_view text, int32_t cam, int32_t* on, int32_t* sensitivity,
                             uint8_t* region) {
  Json::Value root;
  if (!json::Parse(text, root) || !CheckResult(root)) return;
  const std::string key = platform::Format("CH%d", cam + 1);
  const Json::Value* camera = json::Find(root, {"data", "channel_info", key.c_str()});
  if (camera == nullptr || camera->isNull()) {
    platform::DebugOutputW(">>VARuvuzEzu<< GetMotionConfigResponse json data no cam data\n");
    return;
  }
  bool enabled = false;
  if (json::ReadBool(*camera, {"switch"}, enabled)) {
    if (on != nullptr) *on = enabled ? 1 : 0;
  } else {
    platform::DebugOutputW(">>VARuvuzEzu<< GetMotionConfigResponse json data no ENABLE data\n");
  }
  int32_t level = 0;
  if (json::ReadInt(*camera, {"sensitivity"}, level)) {
    if (sensitivity != nullptr) *sensitivity = level;
  } else {
    platform::DebugOutputW(
        ">>VARuvuzEzu<< GetMotionConfigResponse json data no SENSITIVITY data\n");
  }
  const Json::Value* cells = json::FindArray(*camera, {"region_setting"});
  if (cells == nullptr) {
    platform::DebugOutputW(">>VARuvuzEzu<< GetMotionConfigResponse json data no PIXEL data\n");
    return;
  }
  if (region == nullptr) return;
  // A longer array is cut at 1600 cells so region is not overrun; a shorter one leaves the
  // remaining cells as they were.
  const Json::ArrayIndex count =
      std::min<Json::ArrayIndex>(cells->size(), static_cast<Json::ArrayIndex>(kMotionConfigCells));
  for (Json::ArrayIndex i = 0; i < count; ++i) {
    const Json::Value& cell = (*cells)[i];
    // Non-integer cells are skipped without shifting later ones. The cast keeps the low eight
    // bits, so -1 is stored as 255.
    if (cell.isInt()) region[i] = static_cast<uint8_t>(cell.asInt());
  }
}

std::string BuildMotionSettingBody(const uint8_t* region, bool on, int32_t sensitivity,
                                   const std::string& key) {
  std::string cells = "[";
  cells.reserve(kMotionConfigCells * 3);
  for (size_t i = 0; i < kMotionConfigCells; ++i) {
    if (i != 0) cells += ',';
    // The signed cast restores negative cells: a stored 255 is written as -1, not 255.
    cells += std::to_string(static_cast<int>(static_cast<int8_t>(region[i])));
  }
  cells += ']';
  return "{\"version\":\"1.0\",\"data\":{\"page_type\":\"ChannelConfig\",\"channel_info\":{" +
         JsonString(key) +
         platform::Format(
             ":{\"switch\":%s,\"sensitivity\":%d,\"target_type\":\"Motion\","
             "\"region_setting\":",
             on ? "true" : "false", sensitivity) +
         cells + "}}}}";
}

std::string BuildMotionQueryBody(const std::string& key) {
  return "{\"version\":\"1.0\",\"data\":{\"channel\":" + JsonString(key) +
         ",\"page_type\":\"ChannelConfig\"}}";
}
