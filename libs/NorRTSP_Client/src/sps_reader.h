#pragma once

// Picture size and frame rate from a sequence parameter set (H.264 or
// H.265, one NAL unit without start code, emulation prevention included).

#include <cstddef>
#include <cstdint>

namespace norrtsp {

struct StreamShape {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t fpsMilli = 0;  // 0 when the set does not say
};

// False when the set cannot be read; shape is then left as it was.
bool ReadSequenceParameterSet(const uint8_t* nal, size_t length, bool h265, StreamShape& shape);

}  // namespace norrtsp
