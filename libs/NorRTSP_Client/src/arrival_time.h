#pragma once

// Arrival stamps of the records: local wall-clock time, UTC seconds and a
// 32-bit millisecond tick.

#include <cstdint>

#include "ipcamx/status_record.h"

namespace norrtsp {

struct ArrivalTime {
  IPCamXTime local{};
  int64_t unixMicros = 0;
  uint32_t tick = 0;
};

ArrivalTime Now();
uint32_t TickNow();

}  // namespace norrtsp
