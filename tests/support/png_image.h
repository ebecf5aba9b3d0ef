// Reads a PNG file written by the probe into 8-bit RGB pixels, for tests
// that look at what a snapshot shows.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

struct RgbImage {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* At(unsigned x, unsigned y) const { return &rgb[(y * width + x) * 3]; }
};

inline bool ReadPng(const std::string& path, RgbImage& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
  png.format = PNG_FORMAT_RGB;
  image.width = png.width;
  image.height = png.height;
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
    png_image_free(&png);
    return false;
  }
  return true;
}
