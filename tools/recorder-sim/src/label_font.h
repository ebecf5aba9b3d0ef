#pragma once

// A small 5x7 bitmap font for burning a channel label into test-pattern frames.

#include <cstdint>
#include <string>

namespace sim {

struct PlaneView {
  uint8_t* data;
  int stride;
  int width;
  int height;
};

// Draws text (digits, capital letters, blank, "x:-_/"; others as blanks) at x, y with each
// font pixel scale x scale, on a dark box, into a luma plane; the chroma planes (half size)
// are set to grey under the box.
// Fills the MarkBlock rectangle of recorder_sim.h with its colour.
void DrawMarkBlock(PlaneView luma, PlaneView u, PlaneView v);

void DrawLabel(PlaneView luma, PlaneView u, PlaneView v, const std::string& text, int x, int y,
               int scale);

}  // namespace sim
