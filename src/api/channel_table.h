// The recorder's channel table: the host-layout header with its 256 entries
// in one allocation, the header's entry pointer aimed at them.
#pragma once

#include <cstring>

#include "ipcamx/device_capability.h"

struct KSChannelTable : NVRChannelTable {
  NVRChannelEntry entries[kMaxChannels];

  KSChannelTable() {
    std::memset(byReserved00, 0, sizeof(byReserved00));
    dwTotalCam = 0;
    std::memset(entries, 0, sizeof(entries));
    pEntries = entries;
  }
  KSChannelTable(const KSChannelTable&) = delete;
  KSChannelTable& operator=(const KSChannelTable&) = delete;
};
