// The sound library's callback interface and its one export the plug-in calls.
#pragma once

#include <cstdint>

#include "ipcamx/abi.h"

class NorDSound_CallBack {
 public:
  // Destroying through this entry destroys the whole object
  // (ipcamx::TableDestructor).
#if IPCAMX_VENDOR_TABLES
  virtual void* IPCAMX_THISCALL ScalarDeletingDestructor(uint32_t flags) = 0;
#else
  virtual ~NorDSound_CallBack() = default;
#endif
  // The library asks for up to `requested` bytes of audio at `destination`
  // and learns in `delivered` how many it got. The two leading values are
  // not read.
  virtual int32_t IPCAMX_THISCALL RequestData(int32_t, int32_t, uint8_t* destination,
                                              uint32_t requested, uint32_t* delivered) {
    if (delivered != nullptr) {
      *delivered = 0;
    }
    static_cast<void>(destination);
    static_cast<void>(requested);
    return 0;
  }

  IPCAMX_TABLE_DESTRUCTOR_ONLY(NorDSound_CallBack);
};

extern "C" void NorDSound_FreeDSound(void** handle);
