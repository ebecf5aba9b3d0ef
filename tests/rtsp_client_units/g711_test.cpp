// G.711 codes at the ends and the middle of both laws (ITU-T G.711 tables).

#include "g711.h"

#include <gtest/gtest.h>

namespace {

TEST(G711, KnownCodesDecodeToTheTableValues) {
  struct Case {
    bool aLaw;
    uint8_t code;
    int16_t linear;
  } cases[] = {
      {false, 0xFF, 0},    {false, 0x7F, 0},     {false, 0x80, 32124}, {false, 0x00, -32124},
      {false, 0xF0, 120},  {false, 0x70, -120},  {true, 0xD5, 8},      {true, 0x55, -8},
      {true, 0xAA, 32256}, {true, 0x2A, -32256}, {true, 0xC5, 264},    {true, 0x45, -264},
  };
  for (const Case& c : cases) {
    int16_t out = 1;
    norrtsp::DecodeG711(c.aLaw, &c.code, 1, &out);
    EXPECT_EQ(out, c.linear) << (c.aLaw ? "A-law " : "mu-law ") << int{c.code};
  }
}

}  // namespace
