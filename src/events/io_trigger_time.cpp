#include "events/io_trigger_time.h"

#include <ctime>
#include <mutex>

namespace {

// Days from 1970-01-01 to a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::tm ToTm(const platform::SystemTime& t) {
  std::tm tm{};
  tm.tm_year = static_cast<int>(t.wYear) - 1900;
  tm.tm_mon = static_cast<int>(t.wMonth) - 1;
  tm.tm_mday = t.wDay;
  tm.tm_hour = t.wHour;
  tm.tm_min = t.wMinute;
  tm.tm_sec = t.wSecond;
  tm.tm_isdst = -1;
  return tm;
}

// The C library guards its time-zone state with a lock of its own, which the
// thread sanitizer cannot see; reports made on several threads at once take
// this one around every conversion as well.
std::time_t MakeTime(std::tm& tm) {
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  return std::mktime(&tm);
}

}  // namespace

int32_t LocalTimeToSeconds(const platform::SystemTime& local) {
  if (local.wYear < 1970) return -1;
  std::tm tm = ToTm(local);
  const std::time_t t = MakeTime(tm);
  if (t == static_cast<std::time_t>(-1) || t < 0 || t > INT32_MAX) return -1;
  return static_cast<int32_t>(t);
}

IOTriggerTime MakeIOTriggerTime(const platform::SystemTime& changeTime) {
  IOTriggerTime out{};
  out.seconds = LocalTimeToSeconds(changeTime);
  const platform::SystemTime now = platform::LocalTime();
  out.milliseconds = now.wMilliseconds;
  std::tm tm = ToTm(now);
  const std::time_t utc = MakeTime(tm);
  if (utc != static_cast<std::time_t>(-1)) {
    const int64_t asIfUtc = DaysFromCivil(now.wYear, now.wMonth, now.wDay) * 86400 +
                            now.wHour * 3600 + now.wMinute * 60 + now.wSecond;
    const bool summer = tm.tm_isdst > 0;
    const int64_t westNow = (static_cast<int64_t>(utc) - asIfUtc) / 60;
    out.tz_minutes_west = static_cast<int16_t>(westNow + (summer ? 60 : 0));
    out.dst_flag = summer ? 1 : 0;
  }
  return out;
}
