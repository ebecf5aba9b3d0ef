// The device data file as a load reads it.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/device_data_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  devicedata::Restored restored;
  devicedata::Decode(std::span<const uint8_t>(data, size), restored);
  return 0;
}
