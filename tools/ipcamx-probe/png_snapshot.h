// A decoded BGRX picture written as a PNG file (through libpng).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BgrxPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t stride = 0;  // bytes a row
  std::vector<uint8_t> pixels;
};

// Whether the picture holds the rows its size and stride ask for.
inline bool HasPixels(const BgrxPicture& picture) {
  return picture.width != 0 && picture.height != 0 && picture.stride >= picture.width * 4 &&
         picture.pixels.size() >= static_cast<size_t>(picture.stride) * picture.height;
}

// False with error set when the file cannot be written.
bool WritePng(const std::string& path, const BgrxPicture& picture, std::string& error);
