/*
 * Stamps arrivals from two clocks: a monotonic one for the millisecond tick, and the realtime one
 * for UTC microseconds and the local calendar fields.
 */
#include "arrival_time.h"

#include <ctime>

namespace norrtsp {

uint32_t TickNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The cast wraps the tick to 0 after 2^32 ms, about 49.7 days; unsigned subtraction still gives
  // the right interval across one wrap.
  return static_cast<uint32_t>(static_cast<uint64_t>(ts.tv_sec) * 1000u +
                               static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

ArrivalTime Now() {
  ArrivalTime t;
  t.tick = TickNow();
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  t.unixMicros = static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
  tm parts{};
  localtime_r(&ts.tv_sec, &parts);
  // tm counts years from 1900 and months from 0.
  t.local.wYear = static_cast<uint16_t>(parts.tm_year + 1900);
  t.local.wMonth = static_cast<uint16_t>(parts.tm_mon + 1);
  t.local.wDayOfWeek = static_cast<uint16_t>(parts.tm_wday);
  t.local.wDay = static_cast<uint16_t>(parts.tm_mday);
  t.local.wHour = static_cast<uint16_t>(parts.tm_hour);
  t.local.wMinute = static_cast<uint16_t>(parts.tm_min);
  t.local.wSecond = static_cast<uint16_t>(parts.tm_sec);
  t.local.wMilliseconds = static_cast<uint16_t>(ts.tv_nsec / 1000000);
  return t;
}

}  // namespace norrtsp
