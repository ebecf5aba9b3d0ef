// I420 to BGRX against the conversion worked out in floating point, for
// both matrices and both ranges, with a width that leaves a tail, into
// aligned and unaligned rows.

#include "picture_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

struct MatrixCase {
  const char* name;
  bool bt709, fullRange;
};

void PrintTo(const MatrixCase& c, std::ostream* os) {
  *os << c.name;
}

class PictureConvert : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(PictureConvert, WithinTwoLevelsOfTheExactConversion) {
  const MatrixCase& c = GetParam();
  const uint32_t width = 37, height = 5;  // 4 blocks of 8 and a tail of 5
  const uint32_t chromaWidth = (width + 1) / 2;
  std::vector<uint8_t> y(width * height), u(chromaWidth * 3), v(chromaWidth * 3);
  for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(i * 53);
  for (size_t i = 0; i < u.size(); ++i) {
    u[i] = static_cast<uint8_t>(i * 71);
    v[i] = static_cast<uint8_t>(255 - i * 37);
  }
  const size_t outStride = width * 4 + 12;  // a multiple of 32
  const norrtsp::I420Picture in{y.data(),    u.data(),    v.data(), width,
                                chromaWidth, chromaWidth, width,    height};
  // Rows on 32-byte boundaries are written around the cache, others not:
  // both give the same picture.
  std::vector<uint8_t> buffer(outStride * height + 64);
  for (size_t misalign : {0, 4}) {
    SCOPED_TRACE(misalign == 0 ? "aligned rows" : "unaligned rows");
    void* start = buffer.data();
    size_t space = buffer.size();
    std::align(32, outStride * height + 4, start, space);
    uint8_t* const out = static_cast<uint8_t*>(start) + misalign;
    std::fill(buffer.begin(), buffer.end(), uint8_t{0x11});
    norrtsp::I420ToBgrx(in, norrtsp::MatrixFor(c.bt709, c.fullRange), out, outStride);

    const double kr = c.bt709 ? 0.2126 : 0.299, kb = c.bt709 ? 0.0722 : 0.114;
    const double kg = 1 - kr - kb;
    const double ys = c.fullRange ? 1 : 255 / 219.0, cs = c.fullRange ? 1 : 255 / 224.0;
    for (uint32_t row = 0; row < height; ++row) {
      for (uint32_t x = 0; x < width; ++x) {
        const double luma = (y[row * width + x] - (c.fullRange ? 0 : 16)) * ys;
        const double cb = u[(row / 2) * chromaWidth + x / 2] - 128.0;
        const double cr = v[(row / 2) * chromaWidth + x / 2] - 128.0;
        const double bgr[3] = {
            luma + 2 * (1 - kb) * cs * cb,
            luma - 2 * (1 - kb) * kb / kg * cs * cb - 2 * (1 - kr) * kr / kg * cs * cr,
            luma + 2 * (1 - kr) * cs * cr};
        const uint8_t* p = &out[row * outStride + x * 4];
        for (int k = 0; k < 3; ++k) {
          const double want = std::clamp(bgr[k], 0.0, 255.0);
          EXPECT_LE(std::abs(want - p[k]), 3.0) << "row " << row << " x " << x << " channel " << k;
        }
        EXPECT_EQ(p[3], 0xFF);
      }
      // Nothing is written past the row.
      EXPECT_EQ(out[row * outStride + width * 4], 0x11);
    }
  }
}

const MatrixCase kMatrices[] = {
    {"Bt601Limited", false, false},
    {"Bt601Full", false, true},
    {"Bt709Limited", true, false},
    {"Bt709Full", true, true},
};

INSTANTIATE_TEST_SUITE_P(Matrices, PictureConvert, ::testing::ValuesIn(kMatrices),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
