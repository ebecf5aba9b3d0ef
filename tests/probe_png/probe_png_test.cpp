/*
 * Checks WritePng by writing generated BGRX pictures and reading them back with libpng's
 * simplified API, so the output is judged by an independent decoder. A second case feeds it
 * pictures and paths it must refuse, and checks the error text and that no file appears. Both take
 * their files from a shared helper that builds paths in the system's temporary folder.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "png_snapshot.h"

namespace {

namespace fs = std::filesystem;

// A picture whose every pixel differs, with padding after each row and a
// non-zero fourth byte: neither may reach the file.
BgrxPicture Pattern(uint32_t width, uint32_t height, uint32_t stride) {
  // Widening to size_t first keeps stride times height from wrapping in 32 bits. The 0xEE fill
  // stays only in the row padding, since the loops overwrite each pixel's four bytes.
  BgrxPicture picture{width, height, stride, std::vector<uint8_t>(size_t{stride} * height, 0xEE)};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = picture.pixels.data() + size_t{y} * stride + size_t{x} * 4;
      p[0] = static_cast<uint8_t>(x * 7 + y);   // B
      p[1] = static_cast<uint8_t>(x + y * 11);  // G
      p[2] = static_cast<uint8_t>(x * y + 3);   // R
      p[3] = 0x55;
    }
  }
  return picture;
}

// Only builds a name. The process id keeps test runs going on at the same time from sharing files.
std::string TempPath(const std::string& name) {
  return (fs::temp_directory_path() / ("probe-png-" + std::to_string(getpid()) + "-" + name))
      .string();
}

struct PngCase {
  uint32_t width, height, stride;
};

TEST(ProbePngTest, LibpngReadsBackEveryPixelAsRgb) {
  // The 5-pixel rows use 20 of 24 bytes, leaving 4 of padding, while the other two sizes are
  // packed tightly (320 * 4 = 1280).
  for (const PngCase c : {PngCase{1, 1, 4}, PngCase{5, 3, 24}, PngCase{320, 240, 1280}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const BgrxPicture picture = Pattern(c.width, c.height, c.stride);
    const std::string path = TempPath("read-back.png");
    std::string error;
    ASSERT_TRUE(WritePng(path, picture, error)) << error;

    png_image image{};
    // libpng requires the version to be set, with the rest zeroed, before the read begins.
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(image.height, c.height);
    // At this point format describes the file itself, so this proves that no alpha channel was
    // written. The next line then sets the layout wanted for the output.
    EXPECT_EQ(image.format, static_cast<png_uint_32>(PNG_FORMAT_RGB));
    image.format = PNG_FORMAT_RGB;
    // The size macro uses the format, so it must come after the assignment above.
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
    fs::remove(path);

    // Counting mismatches gives one failure per picture instead of up to 76800 for the largest.
    size_t wrong = 0;
    for (uint32_t y = 0; y < c.height; ++y) {
      for (uint32_t x = 0; x < c.width; ++x) {
        const uint8_t* in = picture.pixels.data() + size_t{y} * c.stride + size_t{x} * 4;
        const uint8_t* out = rgb.data() + (size_t{y} * c.width + x) * 3;
        // The file holds R, G, B while the source holds B, G, R, so the outer two are compared
        // crosswise.
        if (out[0] != in[2] || out[1] != in[1] || out[2] != in[0]) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(ProbePngTest, RefusesWhatCannotBeWritten) {
  BgrxPicture shortRows = Pattern(4, 4, 16);
  shortRows.stride = 12;  // less than four bytes a pixel
  BgrxPicture shortBuffer = Pattern(4, 4, 16);
  // Leaves 56 of the 64 bytes that four 16-byte rows need, so the last row is only half there.
  shortBuffer.pixels.resize(16 * 3 + 8);
  const struct {
    const char* what;
    BgrxPicture picture;
    std::string path;
    const char* error;
  } cases[] = {
      {"no pixels", BgrxPicture{}, TempPath("none.png"), "no picture to write"},
      {"rows shorter than the width", shortRows, TempPath("rows.png"), "no picture to write"},
      {"fewer bytes than the rows", shortBuffer, TempPath("buffer.png"), "no picture to write"},
      {"a folder that does not exist", Pattern(2, 2, 8), TempPath("missing/x.png"), "cannot open "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    EXPECT_FALSE(WritePng(c.path, c.picture, error));
    // rfind from position 0 is a prefix test, which lets the message go on after "cannot open ".
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    EXPECT_FALSE(fs::exists(c.path));
  }
}

}  // namespace
