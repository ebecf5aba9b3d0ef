// Host and recorder texts placed into request bodies: whatever the text,
// the body is one JSON document that carries the text unchanged.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "api/json_lookup.h"
#include "config/camera_attribute_parser.h"
#include "config/motion_config_parser.h"
#include "config/record_config_parser.h"
#include "fuzz_input.h"
#include "ipcamx/attribute_records.h"

namespace {

// The control byte's low two bits pick one of four body builders, and the remaining input is the
// text it embeds. Each body is parsed back: this helper traps unless the result is a JSON object,
// while the device name case also compares the text.
void RequireDocument(const std::string& body) {
  Json::Value root;
  if (!json::Parse(body, root) || !root.isObject()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const uint8_t control = input.Byte();
  const std::string text(input.Rest());

  switch (control % 4) {
    case 0: {
      const std::string body = BuildDeviceNameBody(text);
      Json::Value root;
      if (!json::Parse(body, root)) __builtin_trap();
      const Json::Value* name = json::Find(root, {"data", "device_name"});
      // Whole strings are compared, length included, so a name cut at an inner NUL would trap.
      if (name == nullptr || !name->isString() || name->asString() != text) __builtin_trap();
      break;
    }
    case 1:
      // Bit 2 lies outside the case selection, so both flag values occur here: control 1 gives
      // false, 5 gives true.
      RequireDocument(BuildCameraAttributeBody(ColorAttribute{}, text, (control & 4) != 0));
      break;
    case 2:
      RequireDocument(BuildMotionQueryBody(text));
      break;
    default:
      RequireDocument(BuildRecordConfigBody(text, control >> 2, control & 1, control));
      break;
  }
  return 0;
}
