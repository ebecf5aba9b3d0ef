#pragma once

// Decoded 4:2:0 pictures (I420) to the BGRX rows of a picture record, in
// 6-bit fixed point: a few times cheaper than a general colour converter,
// and exact to a level or two, which is what a picture for display needs.

#include <cstddef>
#include <cstdint>

namespace norrtsp {

struct YuvMatrix {
  // Multiples of 1/64.
  int16_t y, rv, gu, gv, bu;
  int16_t yOffset;  // 16 for limited range, 0 for full
};

// BT.601 or BT.709, limited or full range.
YuvMatrix MatrixFor(bool bt709, bool fullRange);

struct I420Picture {
  const uint8_t* y;
  const uint8_t* u;
  const uint8_t* v;
  size_t yStride, uStride, vStride;
  uint32_t width, height;
};

// out holds height rows of outStride bytes, each at least width * 4; with
// out and outStride multiples of 32 the rows are written around the cache.
void I420ToBgrx(const I420Picture& in, const YuvMatrix& m, uint8_t* out, size_t outStride);

}  // namespace norrtsp
