#pragma once

// What the frame records need to know of an Annex B access unit.

#include <cstddef>
#include <cstdint>

namespace norrtsp {

// True when the unit holds a coded picture (a VCL NAL unit) and not only
// parameter sets or SEI, which some payloaders send as a unit of their own.
bool HasPicture(const uint8_t* data, size_t length, bool h265);

}  // namespace norrtsp
