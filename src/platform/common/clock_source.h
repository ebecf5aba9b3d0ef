// What the operating system says the time is, before any test hook.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace platform::detail {

uint32_t OsTickCount();
SystemTime OsTime(bool utc);

}  // namespace platform::detail
