// "/API/AlarmConfig/IO/Get" answers into the alarm-input map, then every
// look-up the core makes on it.
#include <cstddef>
#include <cstdint>

#include "config/alarm_io_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IOChannelMap map;
  GetIOInfoResponse({reinterpret_cast<const char*>(data), size}, map);
  for (int32_t i = -1; i <= 17; ++i) {
    FindAlarmInputEntry(map, i);
  }
  return 0;
}
