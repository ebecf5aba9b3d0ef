// The sound library's callback interface and its one export the plug-in calls.
#pragma once

#include <cstdint>

class NorDSound_CallBack {
 public:
  virtual ~NorDSound_CallBack() = default;
  // The library asks for up to `requested` bytes of audio at `destination`
  // and learns in `delivered` how many it got. The two leading values are
  // not read.
  virtual int32_t RequestData(int32_t, int32_t, uint8_t* destination, uint32_t requested,
                              uint32_t* delivered) {
    if (delivered != nullptr) {
      *delivered = 0;
    }
    static_cast<void>(destination);
    static_cast<void>(requested);
    return 0;
  }
};

extern "C" void NorDSound_FreeDSound(void** handle);
