#include "g711.h"

namespace norrtsp {
namespace {

int16_t MuLaw(uint8_t code) {
  code = static_cast<uint8_t>(~code);
  const int exponent = (code >> 4) & 0x07;
  const int mantissa = code & 0x0F;
  const int magnitude = ((mantissa << 3) + 0x84) << exponent;
  return static_cast<int16_t>((code & 0x80) != 0 ? 0x84 - magnitude : magnitude - 0x84);
}

int16_t ALaw(uint8_t code) {
  code ^= 0x55;
  const int exponent = (code >> 4) & 0x07;
  const int mantissa = code & 0x0F;
  int magnitude = exponent == 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (exponent - 1);
  return static_cast<int16_t>((code & 0x80) != 0 ? magnitude : -magnitude);
}

struct Tables {
  int16_t mu[256];
  int16_t a[256];
  Tables() {
    for (int i = 0; i < 256; ++i) {
      mu[i] = MuLaw(static_cast<uint8_t>(i));
      a[i] = ALaw(static_cast<uint8_t>(i));
    }
  }
};

}  // namespace

void DecodeG711(bool aLaw, const uint8_t* in, size_t count, int16_t* out) {
  static const Tables tables;
  const int16_t* table = aLaw ? tables.a : tables.mu;
  for (size_t i = 0; i < count; ++i) out[i] = table[in[i]];
}

}  // namespace norrtsp
