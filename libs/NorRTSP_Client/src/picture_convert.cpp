#include "picture_convert.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// AVX2 is chosen at run time: the library is built for every x86 machine.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define NORRTSP_AVX2 1
#include <immintrin.h>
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
// Sixteen pixels of one row: luma, and the chroma terms already spread to
// one lane a pixel (low and high half).
inline void Row16(const YuvMatrix& m, const uint8_t* y, __m128i bLo, __m128i bHi, __m128i gLo,
                  __m128i gHi, __m128i rLo, __m128i rHi, uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
  const __m128i offset = _mm_set1_epi16(m.yOffset);
  const __m128i scale = _mm_set1_epi16(m.y);
  const __m128i cLo = _mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(luma, zero), offset), scale);
  const __m128i cHi = _mm_mullo_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(luma, zero), offset), scale);
  // Saturating sums: a value beyond the 16-bit range is beyond 255 as well.
  auto channel = [&](__m128i lo, __m128i hi) {
    return _mm_packus_epi16(_mm_srai_epi16(_mm_adds_epi16(cLo, lo), 6),
                            _mm_srai_epi16(_mm_adds_epi16(cHi, hi), 6));
  };
  const __m128i b = channel(bLo, bHi);
  const __m128i g = channel(gLo, gHi);
  const __m128i r = channel(rLo, rHi);
  const __m128i x = _mm_set1_epi8(static_cast<char>(0xFF));
  const __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
  const __m128i rxLo = _mm_unpacklo_epi8(r, x), rxHi = _mm_unpackhi_epi8(r, x);
  __m128i* o = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(o, _mm_unpacklo_epi16(bgLo, rxLo));
  _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(bgLo, rxLo));
  _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(bgHi, rxHi));
  _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(bgHi, rxHi));
}

// Sixteen pixels of each row of a pair from eight chroma samples: 4:2:0
// chroma serves both rows, so its terms are worked out once.
inline void Block16(const YuvMatrix& m, const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                    const uint8_t* v, uint8_t* out0, uint8_t* out1) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i c128 = _mm_set1_epi16(128);
  const __m128i d = _mm_sub_epi16(
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u)), zero), c128);
  const __m128i e = _mm_sub_epi16(
      _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)), zero), c128);
  const __m128i round = _mm_set1_epi16(32);
  const __m128i b = _mm_add_epi16(_mm_mullo_epi16(d, _mm_set1_epi16(m.bu)), round);
  const __m128i g = _mm_sub_epi16(_mm_sub_epi16(round, _mm_mullo_epi16(d, _mm_set1_epi16(m.gu))),
                                  _mm_mullo_epi16(e, _mm_set1_epi16(m.gv)));
  const __m128i r = _mm_add_epi16(_mm_mullo_epi16(e, _mm_set1_epi16(m.rv)), round);
  const __m128i bLo = _mm_unpacklo_epi16(b, b), bHi = _mm_unpackhi_epi16(b, b);
  const __m128i gLo = _mm_unpacklo_epi16(g, g), gHi = _mm_unpackhi_epi16(g, g);
  const __m128i rLo = _mm_unpacklo_epi16(r, r), rHi = _mm_unpackhi_epi16(r, r);
  Row16(m, y0, bLo, bHi, gLo, gHi, rLo, rHi, out0);
  if (y1 != nullptr) Row16(m, y1, bLo, bHi, gLo, gHi, rLo, rHi, out1);
}
#endif

#if defined(NORRTSP_AVX2)
__attribute__((target("avx2"))) inline __m256i ChannelAvx2(__m256i c, __m256i term) {
  return _mm256_srai_epi16(_mm256_adds_epi16(c, term), 6);
}

// The sums of Block16 on sixteen pixels a 256-bit register, the same to the
// bit: a 720p picture converts in about half the time.
__attribute__((target("avx2"))) void RowPairAvx2(const YuvMatrix& m, const uint8_t* y0,
                                                 const uint8_t* y1, const uint8_t* u,
                                                 const uint8_t* v, uint8_t* out0, uint8_t* out1,
                                                 uint32_t width, bool stream) {
  const __m256i offset = _mm256_set1_epi16(m.yOffset);
  const __m256i scale = _mm256_set1_epi16(m.y);
  const __m256i c128 = _mm256_set1_epi16(128);
  const __m256i round = _mm256_set1_epi16(32);
  const __m256i bu = _mm256_set1_epi16(m.bu), gu = _mm256_set1_epi16(m.gu);
  const __m256i gv = _mm256_set1_epi16(m.gv), rv = _mm256_set1_epi16(m.rv);
  const __m256i x = _mm256_set1_epi16(0xFF);
  const __m256i spread = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0,
                                          8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
  for (uint32_t at = 0; at + 16 <= width; at += 16) {
    // Each chroma sample twice, for the two pixels it covers.
    const __m128i u8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + at / 2));
    const __m128i v8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + at / 2));
    const __m256i d = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(u8, u8)), c128);
    const __m256i e = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_unpacklo_epi8(v8, v8)), c128);
    const __m256i b = _mm256_add_epi16(_mm256_mullo_epi16(d, bu), round);
    const __m256i g = _mm256_sub_epi16(_mm256_sub_epi16(round, _mm256_mullo_epi16(d, gu)),
                                       _mm256_mullo_epi16(e, gv));
    const __m256i r = _mm256_add_epi16(_mm256_mullo_epi16(e, rv), round);
    for (int k = 0; k < 2; ++k) {
      const uint8_t* y = k == 0 ? y0 : y1;
      uint8_t* out = k == 0 ? out0 : out1;
      if (y == nullptr) break;
      const __m256i luma =
          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + at)));
      const __m256i c = _mm256_mullo_epi16(_mm256_sub_epi16(luma, offset), scale);
      // Per 128-bit lane (pixels 0-7, 8-15): eight of one channel then eight
      // of the other; the shuffle pairs them pixel by pixel.
      const __m256i bg =
          _mm256_shuffle_epi8(_mm256_packus_epi16(ChannelAvx2(c, b), ChannelAvx2(c, g)), spread);
      const __m256i rx = _mm256_shuffle_epi8(_mm256_packus_epi16(ChannelAvx2(c, r), x), spread);
      const __m256i lo = _mm256_unpacklo_epi16(bg, rx);  // pixels 0-3 and 8-11
      const __m256i hi = _mm256_unpackhi_epi16(bg, rx);  // pixels 4-7 and 12-15
      __m256i* o = reinterpret_cast<__m256i*>(out + 4 * at);
      const __m256i first = _mm256_permute2x128_si256(lo, hi, 0x20);
      const __m256i second = _mm256_permute2x128_si256(lo, hi, 0x31);
      if (stream) {
        _mm256_stream_si256(o, first);
        _mm256_stream_si256(o + 1, second);
      } else {
        _mm256_storeu_si256(o, first);
        _mm256_storeu_si256(o + 1, second);
      }
    }
  }
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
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
#if defined(NORRTSP_AVX2)
  // A picture is megabytes, past every cache: written around the cache when
  // every row allows it, so its lines are not read from memory first.
  const bool avx2 = HasAvx2();
  const bool stream = avx2 && reinterpret_cast<uintptr_t>(out) % 32 == 0 && outStride % 32 == 0;
#endif
  for (uint32_t row = 0; row < in.height; row += 2) {
    const bool pair = row + 1 < in.height;
    const uint8_t* y0 = in.y + row * in.yStride;
    const uint8_t* y1 = pair ? y0 + in.yStride : nullptr;
    const uint8_t* u = in.u + (row / 2) * in.uStride;
    const uint8_t* v = in.v + (row / 2) * in.vStride;
    uint8_t* o0 = out + row * outStride;
    uint8_t* o1 = pair ? o0 + outStride : nullptr;
    uint32_t x = 0;
#if defined(NORRTSP_AVX2)
    if (avx2) {
      RowPairAvx2(m, y0, y1, u, v, o0, o1, in.width, stream);
      x = in.width / 16 * 16;
    }
#endif
#if defined(__SSE2__)
    for (; x + 16 <= in.width; x += 16) {
      Block16(m, y0 + x, pair ? y1 + x : nullptr, u + x / 2, v + x / 2, o0 + 4 * x,
              pair ? o1 + 4 * x : nullptr);
    }
#endif
    for (; x < in.width; ++x) {
      PixelScalar(m, y0[x], u[x / 2], v[x / 2], o0 + 4 * x);
      if (pair) PixelScalar(m, y1[x], u[x / 2], v[x / 2], o1 + 4 * x);
    }
  }
#if defined(NORRTSP_AVX2)
  if (stream) _mm_sfence();  // the picture is whole before anyone reads it
#endif
}

}  // namespace norrtsp
