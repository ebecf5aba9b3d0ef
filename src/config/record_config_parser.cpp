/*
 * Reads one camera's recording setting from an answer and builds the bodies that write it back or
 * rename the recorder. Each output is optional and filled independently, so a missing member does
 * not stop the ones after it.
 */
#include "config/record_config_parser.h"

#include "api/json_lookup.h"
#include "api/response_envelope.h"
#include "config/json_string.h"
#include "platform/debug_output.h"

bool GetRecordConfigResponse(std::string_view text, const std::string& key, uint32_t* recordSwitch,
                             uint32_t* streamMode, uint8_t* prerecord) {
  Json::Value root;
  if (!json::Parse(text, root) || !CheckResult(root)) return false;
  const Json::Value* info = json::FindObject(root, {"data", "channel_info"});
  // Checked before indexing, because a const lookup of a missing key yields a null value and the
  // function would then report success.
  if (info == nullptr || !info->isMember(key)) return false;
  const Json::Value& camera = (*info)[key];

  bool flag = false;
  if (json::ReadBool(camera, {"record_switch"}, flag) && recordSwitch != nullptr) {
    *recordSwitch = flag ? 1 : 0;
  }
  std::string mode;
  if (json::ReadString(camera, {"stream_mode"}, mode) && streamMode != nullptr) {
    // The comparison is exact and case-sensitive: "mainstream" gives 1 and a log line, while
    // "DualStream" gives 1 silently.
    if (mode == "Mainstream") {
      *streamMode = 0;
    } else {
      *streamMode = 1;
      if (mode != "DualStream") {
        platform::DebugOutputW(
            ">>VARuvuzEzu<< GetRecordConfigResponse stream_mode error, return duel stream\n");
      }
    }
  }
  if (json::ReadBool(camera, {"prerecord"}, flag) && prerecord != nullptr) {
    *prerecord = flag ? 1 : 0;
  }
  return true;
}

std::string BuildRecordConfigBody(const std::string& key, uint32_t monitor, uint32_t streamMode,
                                  uint8_t prerecord) {
  // Only monitor 2 turns recording off, so 0 also sends true. Any nonzero streamMode is sent as
  // "DualStream".
  return "{\"version\":\"1.0\",\"data\":{\"channel_info\":{" + JsonString(key) +
         platform::Format(":{\"record_switch\":%s,\"stream_mode\":\"%s\",\"prerecord\":%s}}}}",
                          monitor == 2 ? "false" : "true",
                          streamMode == 0 ? "Mainstream" : "DualStream",
                          prerecord != 0 ? "true" : "false");
}

std::string BuildDeviceNameBody(std::string_view name) {
  return "{\"version\":\"1.0\",\"data\":{\"device_name\":" + JsonString(name) + "}}";
}
