#pragma once

// G.711 µ-law and A-law samples to 16-bit linear PCM.

#include <cstddef>
#include <cstdint>

namespace norrtsp {

void DecodeG711(bool aLaw, const uint8_t* in, size_t count, int16_t* out);

}  // namespace norrtsp
