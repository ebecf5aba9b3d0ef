// ipcamx-probe events: connects like "connect" does and prints every status
// record the plug-in delivers until the time is up.
#pragma once

#include <string>

#include "ipcamx/status_record.h"
#include "probe_options.h"

int RunEvents(const ProbeOptions& options);

// One line for a status record: type name, channel, state, time.
std::string DescribeStatusRecord(const cbInfo& record);
