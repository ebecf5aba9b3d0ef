// Tick count and wall time, both of which tests can drive.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// The operating system's time record: eight 16-bit fields.
struct SystemTime {
  uint16_t wYear;
  uint16_t wMonth;
  uint16_t wDayOfWeek;
  uint16_t wDay;
  uint16_t wHour;
  uint16_t wMinute;
  uint16_t wSecond;
  uint16_t wMilliseconds;
};
static_assert(sizeof(SystemTime) == 16);

// Milliseconds since an arbitrary start, wrapping at 2^32.
uint32_t TickCount();
SystemTime LocalTime();
SystemTime UtcTime();

// Test hooks: replace the sources until reset with nullptr.
void SetTickSourceForTest(std::function<uint32_t()> source);
void SetTimeSourceForTest(std::function<SystemTime(bool utc)> source);

}  // namespace platform
