/*
 * Supplies the raw tick count and the UTC or local calendar time from Win32.
 */
#include <windows.h>

#include "platform/common/clock_source.h"

namespace platform::detail {

// Milliseconds in 32 bits, wrapping to 0 after about 49.7 days.
uint32_t OsTickCount() {
  return GetTickCount();
}

SystemTime OsTime(bool utc) {
  SYSTEMTIME st{};
  if (utc) {
    GetSystemTime(&st);
  } else {
    GetLocalTime(&st);
  }
  return SystemTime{st.wYear, st.wMonth,  st.wDayOfWeek, st.wDay,
                    st.wHour, st.wMinute, st.wSecond,    st.wMilliseconds};
}

}  // namespace platform::detail
