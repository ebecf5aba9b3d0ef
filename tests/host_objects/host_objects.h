// A connection's root object over a core that was never initialised: no
// worker thread, no recorder, every device query failing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/kestrion_core.h"
#include "host/nor_kestrion_object.h"
#include "ipcamx/stream_profile.h"

// Sets what the device information queries would have learned.
struct DeviceSessionTestAccess {
  static void SetSeries(CKestrionCore& core, uint32_t first, uint32_t second) {
    core.m_dwSeriesFlag1 = first;
    core.m_dwSeriesFlag2 = second;
  }
  static void SetAnalogChannelCount(CKestrionCore& core, uint16_t count) {
    core.m_wAnalogChannelCount = count;
  }
  static void SetAudioChannelMask(CKestrionCore& core, uint32_t mask) {
    core.m_dwAudioChannelMask = mask;
  }
  static void SetDeviceType(CKestrionCore& core, const std::string& type) {
    core.m_strDeviceType = type;
  }
  static void SetProfiles(CKestrionCore& core, uint32_t count) {
    core.m_pProfiles = std::make_unique<StreamProfile[]>(count);
    core.m_nProfileCount = count;
  }
};

struct HostObjects {
  CKestrionCore core;
  CNorKestrionObject root{&core};

  HostObjects() { root.PublishInterfaces(); }
};
