/*
 * Walks the Annex B start codes of a unit and stops at the first NAL unit whose type marks a coded
 * picture.
 */
#include "access_unit.h"

namespace norrtsp {

bool HasPicture(const uint8_t* data, size_t length, bool h265) {
  for (size_t i = 0; i + 3 < length; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    const uint8_t header = data[i + 3];
    // In H.264, 0x65 gives type 5, a picture; 0x67 gives 7, a parameter set, and the scan
    // continues.
    const unsigned type = h265 ? (header >> 1) & 0x3F : header & 0x1F;
    if (h265 ? type <= 31 : (type >= 1 && type <= 5)) return true;
    i += 3;
  }
  return false;
}

}  // namespace norrtsp
