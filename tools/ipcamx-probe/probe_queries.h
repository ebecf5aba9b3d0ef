// The probe's stand-alone queries: what a host's "add camera" page shows
// before it connects, and a camera's stream capability text.
#pragma once

#include "probe_options.h"

int RunProfiles(const ProbeOptions& options);
int RunCapabilities(const ProbeOptions& options);
