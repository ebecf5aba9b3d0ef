/*
 * Checks a BGRX picture, opens the target file and lets libpng turn the rows into an 8-bit RGB
 * PNG, reporting each failure through the error text.
 */
#include "png_snapshot.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

}  // namespace

bool WritePng(const std::string& path, const BgrxPicture& picture, std::string& error) {
  if (!HasPixels(picture)) {
    error = "no picture to write";
    return false;
  }
  // Opened before setjmp, so the return after a long jump still closes the file.
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    error = "cannot open " + path;
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // Reached when either structure is missing; the destroy call accepts a null png.
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    error = "libpng could not start";
    return false;
  }
  // libpng reports its failures by a long jump back here.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    error = "libpng failed to write " + path;
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Row transforms are set after the header is written: the file is declared as three-byte RGB
  // while the rows handed over have four bytes a pixel.
  png_set_bgr(png);                          // rows are B, G, R...
  png_set_filler(png, 0, PNG_FILLER_AFTER);  // ...and an unused fourth byte
  for (uint32_t y = 0; y < picture.height; ++y) {
    png_write_row(png, picture.pixels.data() + static_cast<size_t>(y) * picture.stride);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  // Flushed here because FileCloser drops the result of fclose, which would hide a failure to
  // write the buffered bytes.
  if (std::fflush(file.get()) != 0) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}
