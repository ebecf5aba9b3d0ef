// Seconds since 1970-01-01 UTC broken down into calendar fields.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace media {

// Milliseconds are set to 0; seconds before 1970 are not expected.
platform::SystemTime UtcBreakdown(int64_t seconds);

}  // namespace media
