// A PNG written with zlib alone, where no libpng is at hand (the Windows
// build): 8-bit RGB rows without filtering in one IDAT chunk.
#include <zlib.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "png_snapshot.h"

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// Appends the value with its high byte first, as PNG wants its integers: 640 (0x280) becomes 00 00
// 02 80.
void PutU32(std::string& out, uint32_t value) {
  out += static_cast<char>(value >> 24);
  out += static_cast<char>(value >> 16);
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value);
}

// Appends one chunk as length, type, data and checksum. The length counts the data alone, while
// the checksum covers the type as well, hence size + 4. Data may be null when size is 0, as for
// IEND.
void PutChunk(std::string& out, const char (&type)[5], const uint8_t* data, size_t size) {
  PutU32(out, static_cast<uint32_t>(size));
  const size_t start = out.size();
  out.append(type, 4);
  if (size != 0) out.append(reinterpret_cast<const char*>(data), size);
  // Taken from the offset after both appends, since an append may move the string's buffer.
  const auto* typed = reinterpret_cast<const Bytef*>(out.data() + start);
  PutU32(out, static_cast<uint32_t>(crc32(0L, typed, static_cast<uInt>(size + 4))));
}

}  // namespace

bool WritePng(const std::string& path, const BgrxPicture& picture, std::string& error) {
  if (!HasPixels(picture)) {
    error = "no picture to write";
    return false;
  }
  // Each row: filter type 0, then R, G, B of every B, G, R, unused pixel.
  const size_t rowBytes = static_cast<size_t>(picture.width) * 3 + 1;
  // Keeps the sizes within the 32-bit chunk length and zlib's uLong, which is 32 bits wide on
  // Windows, with room for the growth compressBound allows. A 1920x1080 picture needs 5761 * 1080
  // = 6221880 bytes.
  if (rowBytes * picture.height > std::numeric_limits<uint32_t>::max() / 2) {
    error = "the picture is too large to write";
    return false;
  }
  std::vector<uint8_t> raw;
  raw.reserve(rowBytes * picture.height);
  for (uint32_t y = 0; y < picture.height; ++y) {
    const uint8_t* row = picture.pixels.data() + static_cast<size_t>(y) * picture.stride;
    raw.push_back(0);
    for (uint32_t x = 0; x < picture.width; ++x) {
      const uint8_t* pixel = row + static_cast<size_t>(x) * 4;
      raw.insert(raw.end(), {pixel[2], pixel[1], pixel[0]});
    }
  }
  // Starts as the worst-case size; compress2 lowers it to the bytes really written. The vector
  // keeps its full size, so IDAT is written with packedSize and not packed.size().
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()),
                Z_DEFAULT_COMPRESSION) != Z_OK) {
    error = "zlib could not compress the picture";
    return false;
  }

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  PutU32(header, picture.width);
  PutU32(header, picture.height);
  header += {8, 2, 0, 0, 0};  // 8 bits a sample, RGB, deflate, no filter method, no interlace
  PutChunk(png, "IHDR", reinterpret_cast<const uint8_t*>(header.data()), header.size());
  PutChunk(png, "IDAT", packed.data(), packedSize);
  PutChunk(png, "IEND", nullptr, 0);

  // Opened only once the whole PNG is in memory, so a picture that is refused or fails to compress
  // leaves an existing file alone.
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    error = "cannot open " + path;
    return false;
  }
  // The flush brings out buffered write failures, which FileCloser would drop.
  if (std::fwrite(png.data(), 1, png.size(), file.get()) != png.size() ||
      std::fflush(file.get()) != 0) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}
