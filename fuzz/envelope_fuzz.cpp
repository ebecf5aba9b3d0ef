// The answer envelope every API call checks, and the recorder's time text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "api/json_lookup.h"
#include "api/response_envelope.h"
#include "fuzz_input.h"
#include "platform/clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const std::string_view text = input.Rest();
  platform::SystemTime time{};
  ParseDeviceTime(text, time);

  Json::Value root;
  if (json::Parse(text, root)) CheckResult(root);
  return 0;
}
