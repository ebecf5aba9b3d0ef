/*
 * Splits a second count into whole days and a remainder within the day, then derives the date from
 * the days with integer arithmetic alone.
 */
#include "media/utc_breakdown.h"

namespace media {

// Days to civil date on the proleptic Gregorian calendar, in 400-year eras.
platform::SystemTime UtcBreakdown(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Division truncates toward zero: -1 gives day 0 and rest -1, corrected here to day -1 at
  // 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // days % 7 can be as low as -6; adding 11, which is 4 modulo 7, keeps the sum positive.
  const int64_t weekday = ((days % 7) + 11) % 7;  // 1970-01-01 was a Thursday (4)
  // Years run from 1 March here, so a leap day comes last. Day 0 gives z 719468, era 4, doe
  // 135080, yoe 369, doy 306, mp 10: 1 January 1970.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

  platform::SystemTime t{};
  t.wYear = static_cast<uint16_t>(year);
  t.wMonth = static_cast<uint16_t>(month);
  t.wDayOfWeek = static_cast<uint16_t>(weekday);
  t.wDay = static_cast<uint16_t>(day);
  t.wHour = static_cast<uint16_t>(rest / 3600);
  t.wMinute = static_cast<uint16_t>(rest / 60 % 60);
  t.wSecond = static_cast<uint16_t>(rest % 60);
  t.wMilliseconds = 0;
  return t;
}

}  // namespace media
