#include "picture_convert.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace norrtsp {
namespace {

int16_t Fixed(double value) {
  return static_cast<int16_t>(std::lround(value * 64.0));
}

uint8_t Clamp(int value) {
  return static_cast<uint8_t>(std::clamp(value >> 6, 0, 255));
}

void PixelScalar(const YuvMatrix& m, int y, int u, int v, uint8_t* out) {
  const int c = (y - m.yOffset) * m.y + 32;
  const int d = u - 128;
  const int e = v - 128;
  out[0] = Clamp(c + m.bu * d);
  out[1] = Clamp(c - m.gu * d - m.gv * e);
  out[2] = Clamp(c + m.rv * e);
  out[3] = 0xFF;
}

#if defined(__SSE2__)
// Eight pixels of one row from eight luma and four chroma samples.
inline void Pixels8(const YuvMatrix& m, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                    uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ys = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y)), zero);
  int32_t u4 = 0, v4 = 0;
  __builtin_memcpy(&u4, u, 4);
  __builtin_memcpy(&v4, v, 4);
  // Each chroma sample serves two pixels.
  __m128i us = _mm_cvtsi32_si128(u4);
  __m128i vs = _mm_cvtsi32_si128(v4);
  us = _mm_unpacklo_epi8(_mm_unpacklo_epi8(us, us), zero);
  vs = _mm_unpacklo_epi8(_mm_unpacklo_epi8(vs, vs), zero);
  const __m128i c128 = _mm_set1_epi16(128);
  us = _mm_sub_epi16(us, c128);
  vs = _mm_sub_epi16(vs, c128);
  const __m128i c = _mm_add_epi16(
      _mm_mullo_epi16(_mm_sub_epi16(ys, _mm_set1_epi16(m.yOffset)), _mm_set1_epi16(m.y)),
      _mm_set1_epi16(32));
  // Saturating sums: a value beyond the 16-bit range is beyond 255 as well.
  const __m128i b = _mm_srai_epi16(_mm_adds_epi16(c, _mm_mullo_epi16(us, _mm_set1_epi16(m.bu))), 6);
  const __m128i g =
      _mm_srai_epi16(_mm_subs_epi16(_mm_subs_epi16(c, _mm_mullo_epi16(us, _mm_set1_epi16(m.gu))),
                                    _mm_mullo_epi16(vs, _mm_set1_epi16(m.gv))),
                     6);
  const __m128i r = _mm_srai_epi16(_mm_adds_epi16(c, _mm_mullo_epi16(vs, _mm_set1_epi16(m.rv))), 6);
  const __m128i b8 = _mm_packus_epi16(b, zero);
  const __m128i g8 = _mm_packus_epi16(g, zero);
  const __m128i r8 = _mm_packus_epi16(r, zero);
  const __m128i x8 = _mm_set1_epi8(static_cast<char>(0xFF));
  const __m128i bg = _mm_unpacklo_epi8(b8, g8);
  const __m128i rx = _mm_unpacklo_epi8(r8, x8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(bg, rx));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(bg, rx));
}
#endif

}  // namespace

YuvMatrix MatrixFor(bool bt709, bool fullRange) {
  // Kr and Kb of the matrix; the rest follows from them.
  const double kr = bt709 ? 0.2126 : 0.299;
  const double kb = bt709 ? 0.0722 : 0.114;
  const double kg = 1.0 - kr - kb;
  const double yScale = fullRange ? 1.0 : 255.0 / 219.0;
  const double cScale = fullRange ? 1.0 : 255.0 / 224.0;
  YuvMatrix m;
  m.y = Fixed(yScale);
  m.rv = Fixed(2.0 * (1.0 - kr) * cScale);
  m.bu = Fixed(2.0 * (1.0 - kb) * cScale);
  m.gu = Fixed(2.0 * (1.0 - kb) * kb / kg * cScale);
  m.gv = Fixed(2.0 * (1.0 - kr) * kr / kg * cScale);
  m.yOffset = fullRange ? 0 : 16;
  return m;
}

void I420ToBgrx(const I420Picture& in, const YuvMatrix& m, uint8_t* out, size_t outStride) {
  for (uint32_t row = 0; row < in.height; ++row) {
    const uint8_t* y = in.y + row * in.yStride;
    const uint8_t* u = in.u + (row / 2) * in.uStride;
    const uint8_t* v = in.v + (row / 2) * in.vStride;
    uint8_t* o = out + row * outStride;
    uint32_t x = 0;
#if defined(__SSE2__)
    for (; x + 8 <= in.width; x += 8) Pixels8(m, y + x, u + x / 2, v + x / 2, o + 4 * x);
#endif
    for (; x < in.width; ++x) PixelScalar(m, y[x], u[x / 2], v[x / 2], o + 4 * x);
  }
}

}  // namespace norrtsp
