// The time words of an alarm I/O record: seconds of a change time read as
// local time, with the milliseconds, time zone and daylight flag of now.
#pragma once

#include <cstdint>

#include "ipcamx/status_record.h"
#include "platform/clock.h"

// Seconds since 1970-01-01 of a local time; -1 when the record cannot be
// converted (before 1970, beyond the 32-bit range).
int32_t LocalTimeToSeconds(const platform::SystemTime& local);

// seconds from changeTime; milliseconds, zone (minutes west of UTC, standard
// time) and daylight flag from the current local time.
IOTriggerTime MakeIOTriggerTime(const platform::SystemTime& changeTime);
