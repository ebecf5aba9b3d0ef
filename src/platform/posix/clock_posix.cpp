/*
 * Reads the system clocks: a monotonic millisecond counter for measuring intervals, and the
 * calendar time, in UTC or local time, split into SystemTime fields.
 */
#include <sys/time.h>
#include <time.h>

#include "platform/common/clock_source.h"

namespace platform::detail {

uint32_t OsTickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t ms =
      static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  // Keeps the low 32 bits, so the count returns to 0 after 4294967296 ms, about 49.7 days;
  // unsigned 32-bit subtraction still gives the right interval across one wrap.
  return static_cast<uint32_t>(ms);
}

SystemTime OsTime(bool utc) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const time_t seconds = now.tv_sec;
  tm parts{};
  if (utc) {
    gmtime_r(&seconds, &parts);
  } else {
    localtime_r(&seconds, &parts);
  }
  SystemTime t{};
  t.wYear = static_cast<uint16_t>(parts.tm_year + 1900);
  t.wMonth = static_cast<uint16_t>(parts.tm_mon + 1);
  t.wDayOfWeek = static_cast<uint16_t>(parts.tm_wday);
  t.wDay = static_cast<uint16_t>(parts.tm_mday);
  t.wHour = static_cast<uint16_t>(parts.tm_hour);
  t.wMinute = static_cast<uint16_t>(parts.tm_min);
  // tm_sec may be 60 in a leap second; it is held at 59.
  t.wSecond = static_cast<uint16_t>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
  t.wMilliseconds = static_cast<uint16_t>(now.tv_nsec / 1000000);
  return t;
}

}  // namespace platform::detail
