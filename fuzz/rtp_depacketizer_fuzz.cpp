// RTP payloads of any form, order and loss into the depacketizers, and
// sequence parameter sets into their reader. Every unit that comes out must
// lie within the bytes the depacketizer owns.
//
// Input: one control byte (bit 0 H.265, bit 1 reordering as over UDP), then
// packets, each a sequence step, a timestamp step, a flags byte (bit 0 the
// marker) and a length byte before its payload.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_input.h"
#include "rtp_depacketizer.h"
#include "sps_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const uint8_t control = in.Byte();
  const bool h265 = (control & 1) != 0;
  size_t total = 0;
  norrtsp::VideoDepacketizer video(h265, [&](const norrtsp::AccessUnit& unit) {
    if (unit.length == 0 || unit.data == nullptr) std::abort();
    // Reading every byte lets the address sanitizer check the unit's bounds.
    for (size_t i = 0; i < unit.length; ++i) total += unit.data[i];
    norrtsp::StreamShape shape;
    norrtsp::ReadSequenceParameterSet(unit.data + 4, unit.length - 4, h265, shape);
  });
  norrtsp::AacDepacketizer aac(13, 3, 3, [&](const uint8_t* bytes, size_t length, uint32_t) {
    for (size_t i = 0; i < length; ++i) total += bytes[i];
  });
  video.SetReordering((control & 2) != 0);
  aac.SetReordering((control & 2) != 0);

  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  const uint8_t* rest = data + (size > 0 ? 1 : 0);
  size_t left = size > 0 ? size - 1 : 0;
  while (left >= 4) {
    sequence = static_cast<uint16_t>(sequence + static_cast<int8_t>(rest[0]));
    timestamp += static_cast<uint32_t>(rest[1]) * 300u;
    const bool marker = (rest[2] & 1) != 0;
    size_t length = rest[3];
    rest += 4;
    left -= 4;
    if (length > left) length = left;
    const norrtsp::RtpPacketView packet{sequence, timestamp, marker, rest, length};
    video.Push(packet);
    aac.Push(packet);
    if (length > 0) {
      norrtsp::StreamShape shape;
      norrtsp::ReadSequenceParameterSet(rest, length, h265, shape);
    }
    rest += length;
    left -= length;
  }
  return total == 0xFFFFFFFFFFFFu ? 1 : 0;
}
