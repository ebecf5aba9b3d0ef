// "/API/SystemInfo/Base/Get" answers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "api/kestrion_http_parser.h"

// Passes the whole input, unterminated and possibly empty, to the system information reader with a
// zeroed capability record.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const CKestrionHttpParser parser;
  DeviceCapability capability{};
  parser.GetSystemInfoResponse({reinterpret_cast<const char*>(data), size}, capability);
  return 0;
}
