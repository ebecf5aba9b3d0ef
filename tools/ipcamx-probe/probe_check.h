// ipcamx-probe check: every capability of the plug-in in turn against one
// recorder, as a table, a JSON file and a self-contained HTML page.
#pragma once

#include "probe_options.h"

int RunCheck(const ProbeOptions& options);
