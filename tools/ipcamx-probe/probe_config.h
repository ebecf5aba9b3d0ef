// ipcamx-probe config: connects like "connect" does, prints the camera's
// configuration as a host's settings page reads it, applies each --set-...
// change through the host interfaces and prints the configuration again.
#pragma once

#include <string>

#include "ipcamx/ipcamx.h"
#include "ipcamx/motion_info.h"
#include "probe_options.h"

int RunConfig(const ProbeOptions& options);

// The motion zones of a record drawn on the 16 x 16 grid: '#' inside a
// valid zone, '.' elsewhere; one line per row.
std::string DrawMotionGrid(const MotionInfo& info);

// The reads of a host's settings page; false when the plug-in refuses them.
bool ReadVideoSetting(IIPCamXObject* object, int32_t channel, VideoSetting& setting);
struct RecordSetting {
  bool on = false;
  bool dualStream = false;
  bool prerecord = false;
};
bool ReadRecordSetting(IIPCamXObject* object, RecordSetting& setting);
