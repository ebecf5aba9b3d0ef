/*
 * Puts RTP packets back in sequence order and rebuilds the media units they carry: H.264 or H.265
 * access units with start codes, or AAC units. Push hands each packet to an RtpReorder, which
 * calls Process on the same thread, with a flag on the first packet after a loss. Video gathers
 * NAL units in unit_ until the marker or a new timestamp, and Finish then delivers, holds or drops
 * the unit. After a loss or a malformed unit, pictures are dropped until a key picture arrives
 * whole. Sinks get pointers into buffers that are reused, so they must copy what they keep.
 */
#include "rtp_depacketizer.h"

#include <algorithm>

namespace norrtsp {
namespace {

constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

// A jump this far is a new numbering, not loss or reordering.
constexpr int kResync = 1024;

// The signed 16-bit difference survives the wrap of sequence numbers: from 65534 to 1 is 3, from 1
// to 65534 is -3.
int Distance(uint16_t from, uint16_t to) {
  return static_cast<int16_t>(static_cast<uint16_t>(to - from));
}

unsigned Be16(const uint8_t* p) {
  return static_cast<unsigned>(p[0]) << 8 | p[1];
}

}  // namespace

// --- RtpReorder

void RtpReorder::Reset() {
  started_ = false;
  gap_ = false;
  heldCount_ = 0;
  for (Held& h : held_) h.used = false;
}

void RtpReorder::Push(const RtpPacketView& packet) {
  if (!started_) {
    started_ = true;
    expected_ = packet.sequence;
  }
  const int d = Distance(expected_, packet.sequence);
  if (d < 0 && d > -kResync) {
    ++dropped_;  // late or repeated
    return;
  }
  // With the late packets gone above, a negative d here is -1024 or less.
  if (d != 0 && (d < 0 || d >= kResync)) {
    // The sender started numbering again: what is held is lost.
    lost_ += heldCount_;
    for (Held& h : held_) h.used = false;
    heldCount_ = 0;
    expected_ = packet.sequence;
    gap_ = true;
  } else if (d > 0 && !reordering_) {
    // Without reordering nothing is held, so every number skipped counts as lost at once: expected
    // 10, received 13, three lost.
    lost_ += static_cast<uint64_t>(d);
    gap_ = true;
  } else if (d > 0) {
    if (static_cast<size_t>(d) < kWindow) {
      Held& h = held_[packet.sequence % kWindow];
      if (h.used && h.sequence == packet.sequence) {
        ++dropped_;
        return;
      }
      h.used = true;
      h.sequence = packet.sequence;
      h.timestamp = packet.timestamp;
      h.marker = packet.marker;
      // Copied, because a held packet outlives the caller's buffer.
      h.payload.assign(packet.payload, packet.payload + packet.length);
      ++heldCount_;
      // Waits for the missing packet until half the window is held, then gives up on it, which
      // bounds the delay.
      if (heldCount_ < kWindow / 2) return;
      SkipToOldestHeld();
      return;
    }
    // Beyond the window: the missing packets will not come in time.
    SkipToOldestHeld();
    // The skip has moved expected_, so the distance is measured anew.
    const int again = Distance(expected_, packet.sequence);
    if (again < 0) {
      ++dropped_;
      return;
    }
    if (again > 0) {
      lost_ += static_cast<uint64_t>(again);
      expected_ = packet.sequence;
      gap_ = true;
    }
  }
  Deliver(packet);
  Drain();
}

void RtpReorder::Deliver(const RtpPacketView& packet) {
  const bool gap = gap_;
  // Cleared and advanced before the sink runs, so the flag reaches one packet only and expected_
  // already names the next.
  gap_ = false;
  expected_ = static_cast<uint16_t>(packet.sequence + 1);
  sink_(packet, gap);
}

void RtpReorder::Drain() {
  while (heldCount_ > 0) {
    // A packet is held at its sequence modulo kWindow, so the next one due has a single place to
    // be. Deliver moves expected_ on, which drives this loop.
    Held& h = held_[expected_ % kWindow];
    if (!h.used || h.sequence != expected_) return;
    h.used = false;
    --heldCount_;
    RtpPacketView view{h.sequence, h.timestamp, h.marker, h.payload.data(), h.payload.size()};
    Deliver(view);
  }
}

void RtpReorder::SkipToOldestHeld() {
  // Gives up on the missing packets in front of the oldest one held.
  int best = -1;
  for (const Held& h : held_) {
    if (!h.used) continue;
    const int d = Distance(expected_, h.sequence);
    // The nearest one ahead wins. With 10 expected and 13 and 15 held, best is 3: 10 to 12 are
    // lost, Drain delivers 13 with the gap flag and stops at the missing 14.
    if (d > 0 && (best < 0 || d < best)) best = d;
  }
  if (best <= 0) return;
  lost_ += static_cast<uint64_t>(best);
  expected_ = static_cast<uint16_t>(expected_ + best);
  gap_ = true;
  Drain();
}

// --- VideoDepacketizer

VideoDepacketizer::VideoDepacketizer(bool h265, Sink sink)
    : h265_(h265),
      sink_(std::move(sink)),
      reorder_([this](const RtpPacketView& p, bool gap) { Process(p, gap); }) {}

void VideoDepacketizer::AddParameterSet(const uint8_t* nal, size_t length) {
  if (nal == nullptr || length == 0) return;
  const unsigned type = h265_ ? (nal[0] >> 1) & 0x3F : nal[0] & 0x1F;
  // Slots are 0 for VPS, 1 for SPS and 2 for PPS; H.264 has no VPS and leaves slot 0 empty. Other
  // NAL types are ignored.
  const int slot = h265_ ? (type >= 32 && type <= 34 ? static_cast<int>(type) - 32 : -1)
                         : (type == 7   ? 1
                            : type == 8 ? 2
                                        : -1);
  if (slot >= 0 && length <= kMaxHeldBytes) params_[slot].assign(nal, nal + length);
}

// The parameter sets in params_ stay, so the first key picture after a reset can still be
// completed from them.
void VideoDepacketizer::Reset() {
  reorder_.Reset();
  ClearUnit();
  open_ = false;
  waitKey_ = true;
}

void VideoDepacketizer::Push(const RtpPacketView& packet) {
  reorder_.Push(packet);
}

void VideoDepacketizer::ClearUnit() {
  unit_.clear();
  broken_ = false;
  picture_ = false;
  key_ = false;
  hasParam_ = {};
  fragment_ = false;
}

void VideoDepacketizer::Break() {
  // Only marks the unit: its remaining packets are still parsed, and Finish drops it as a whole.
  broken_ = true;
  ++malformed_;
}

void VideoDepacketizer::Process(const RtpPacketView& packet, bool gap) {
  // What was lost may have belonged to the open unit or to this packet's.
  if (gap && open_) broken_ = true;
  // Packets of one access unit share a timestamp, so a new one ends the open unit.
  if (open_ && packet.timestamp != unitTimestamp_) Finish();  // its marker was lost
  if (!open_) {
    open_ = true;
    unitTimestamp_ = packet.timestamp;
  }
  if (gap) {
    // Set again, because Finish may just have cleared the flag with the previous unit; the lost
    // packet may have belonged to either.
    broken_ = true;
    waitKey_ = true;
  }
  if (packet.payload != nullptr && packet.length > 0) {
    if (h265_) {
      ProcessH265(packet.payload, packet.length);
    } else {
      ProcessH264(packet.payload, packet.length);
    }
  }
  if (unit_.size() > kMaxUnit) Break();
  if (packet.marker) Finish();
}

void VideoDepacketizer::ProcessH264(const uint8_t* p, size_t n) {
  const unsigned type = p[0] & 0x1F;
  if (type >= 1 && type <= 23) {
    AppendNal(p, n);
  } else if (type == 24) {  // STAP-A
    size_t at = 1;
    // Each NAL follows a 16-bit size. With NALs of 5 and 3 bytes n is 13, and at goes 1, 3, 8, 10,
    // 13; a stray byte at the end leaves at short of n.
    while (at + 2 <= n) {
      const size_t size = Be16(p + at);
      at += 2;
      if (size == 0 || at + size > n) {
        Break();
        return;
      }
      AppendNal(p + at, size);
      at += size;
    }
    if (at != n) Break();
  } else if (type == 28) {  // FU-A
    if (n < 2) {
      Break();
      return;
    }
    const bool start = (p[1] & 0x80) != 0;
    const bool end = (p[1] & 0x40) != 0;
    if (start) {
      if (end) {
        Break();  // a fragment that is the whole unit is not allowed
        return;
      }
      // The NAL header isn't sent with fragments: its top three bits come from the first byte, its
      // type from the second. 0x7C 0x85 gives 0x65, an IDR slice.
      const uint8_t header = static_cast<uint8_t>((p[0] & 0xE0) | (p[1] & 0x1F));
      StartFragment(&header, 1, p + 2, n - 2);
    } else {
      ContinueFragment(p + 2, n - 2, end);
    }
  } else {
    // 0, 30, 31 are reserved; STAP-B, MTAP and FU-B belong to the
    // interleaved mode, which is never negotiated.
    ++malformed_;
  }
}

void VideoDepacketizer::ProcessH265(const uint8_t* p, size_t n) {
  if (n < 2) {
    Break();
    return;
  }
  const unsigned type = (p[0] >> 1) & 0x3F;
  if (type <= 47) {
    AppendNal(p, n);
  } else if (type == 48) {  // aggregation packet
    size_t at = 2;
    while (at + 2 <= n) {
      const size_t size = Be16(p + at);
      at += 2;
      // An H.265 NAL header alone takes two bytes.
      if (size < 2 || at + size > n) {
        Break();
        return;
      }
      AppendNal(p + at, size);
      at += size;
    }
    if (at != n) Break();
  } else if (type == 49) {  // fragmentation unit
    if (n < 3) {
      Break();
      return;
    }
    const bool start = (p[2] & 0x80) != 0;
    const bool end = (p[2] & 0x40) != 0;
    if (start) {
      if (end) {
        Break();
        return;
      }
      // Puts the real type in place of 49 and keeps the layer and temporal ids: 0x62 with fragment
      // header 0x93 gives 0x26, type 19.
      const uint8_t header[2] = {static_cast<uint8_t>((p[0] & 0x81) | ((p[2] & 0x3F) << 1)), p[1]};
      StartFragment(header, 2, p + 3, n - 3);
    } else {
      ContinueFragment(p + 3, n - 3, end);
    }
  } else {
    ++malformed_;  // PACI and reserved types
  }
}

void VideoDepacketizer::AppendNal(const uint8_t* nal, size_t length) {
  if (fragment_) {
    Break();  // the open fragment never ended
    unit_.resize(fragmentStart_);
    fragment_ = false;
  }
  unit_.insert(unit_.end(), kStartCode, kStartCode + 4);
  unit_.insert(unit_.end(), nal, nal + length);
  NoteNal(nal, length);
}

void VideoDepacketizer::StartFragment(const uint8_t* header, size_t headerLength,
                                      const uint8_t* data, size_t n) {
  if (fragment_) {
    Break();
    unit_.resize(fragmentStart_);
  }
  fragment_ = true;
  // Marks the place before the start code, so cutting back to it removes the unfinished NAL
  // entirely.
  fragmentStart_ = unit_.size();
  unit_.insert(unit_.end(), kStartCode, kStartCode + 4);
  unit_.insert(unit_.end(), header, header + headerLength);
  unit_.insert(unit_.end(), data, data + n);
}

void VideoDepacketizer::ContinueFragment(const uint8_t* data, size_t n, bool end) {
  if (!fragment_) {
    Break();  // its start was lost
    return;
  }
  unit_.insert(unit_.end(), data, data + n);
  if (end) {
    fragment_ = false;
    // Noted only when complete, so that a fragmented parameter set is stored whole; the 4 skips
    // the start code.
    NoteNal(unit_.data() + fragmentStart_ + 4, unit_.size() - fragmentStart_ - 4);
  }
}

void VideoDepacketizer::NoteNal(const uint8_t* nal, size_t length) {
  if (length == 0) return;
  if (h265_) {
    if (length < 2) return;
    const unsigned type = (nal[0] >> 1) & 0x3F;
    if (type <= 31) picture_ = true;
    // Types 16 to 23 are the H.265 random access pictures, where decoding can start.
    if (type >= 16 && type <= 23) key_ = true;
    if (type >= 32 && type <= 34) {
      hasParam_[type - 32] = true;
      // Sets sent in the stream replace the stored ones, so later key pictures get the newest.
      AddParameterSet(nal, length);
    }
  } else {
    const unsigned type = nal[0] & 0x1F;
    if (type >= 1 && type <= 5) picture_ = true;
    if (type == 5) key_ = true;
    if (type == 7 || type == 8) {
      hasParam_[type - 6] = true;
      AddParameterSet(nal, length);
    }
  }
}

void VideoDepacketizer::Finish() {
  open_ = false;
  if (fragment_) {
    Break();  // the unit ended inside a fragment
    unit_.resize(fragmentStart_);
    fragment_ = false;
  }
  if (broken_) {
    // Later pictures may refer to the dropped one, so decoding resumes at a key picture.
    waitKey_ = true;
    ClearUnit();
    return;
  }
  if (!picture_) {
    // Parameter sets or SEI on their own: held for the picture they describe.
    if (unit_.size() > kMaxHeldBytes) ClearUnit();
    // Returns without clearing: unit_ and hasParam_ carry over, and the next packet appends its
    // picture behind them.
    return;
  }
  if (waitKey_ && !key_) {
    ClearUnit();
    return;
  }
  waitKey_ = false;
  if (key_) {
    std::vector<uint8_t> missing;
    // Adds only the sets this unit lacks, in slot order and in front of it, so a decoder can start
    // at any key picture delivered. A unit that brought its own SPS but no PPS gets just the
    // stored PPS.
    for (size_t i = h265_ ? 0 : 1; i < params_.size(); ++i) {
      if (hasParam_[i] || params_[i].empty()) continue;
      missing.insert(missing.end(), kStartCode, kStartCode + 4);
      missing.insert(missing.end(), params_[i].begin(), params_[i].end());
    }
    if (!missing.empty()) unit_.insert(unit_.begin(), missing.begin(), missing.end());
  }
  AccessUnit unit;
  unit.data = unit_.data();
  unit.length = unit_.size();
  unit.timestamp = unitTimestamp_;
  unit.key = key_;
  sink_(unit);
  ClearUnit();
}

// --- AacDepacketizer

namespace {

class BitField {
 public:
  BitField(const uint8_t* data, size_t bits) : data_(data), bits_(bits) {}
  // Reads the most significant bit first: from 0x0A 0x10, widths 13 and 3 give 322 and 0. A read
  // past the end fails without moving the position.
  bool Read(unsigned width, uint32_t& value) {
    if (width > 32 || at_ + width > bits_) return false;
    value = 0;
    for (unsigned i = 0; i < width; ++i, ++at_) {
      value = value << 1 | ((data_[at_ / 8] >> (7 - at_ % 8)) & 1u);
    }
    return true;
  }

 private:
  const uint8_t* data_;
  size_t bits_;
  size_t at_ = 0;
};

}  // namespace

AacDepacketizer::AacDepacketizer(unsigned sizeLength, unsigned indexLength,
                                 unsigned indexDeltaLength, Sink sink)
    : sizeLength_(sizeLength),
      indexLength_(indexLength),
      indexDeltaLength_(indexDeltaLength),
      sink_(std::move(sink)),
      reorder_([this](const RtpPacketView& p, bool gap) { Process(p, gap); }) {}

void AacDepacketizer::Push(const RtpPacketView& packet) {
  reorder_.Push(packet);
}

void AacDepacketizer::Reset() {
  reorder_.Reset();
  fragment_.clear();
  fragmentSize_ = 0;
}

void AacDepacketizer::Process(const RtpPacketView& packet, bool gap) {
  if (gap) {
    fragment_.clear();
    fragmentSize_ = 0;
  }
  const uint8_t* p = packet.payload;
  const size_t n = packet.length;
  if (p == nullptr || n == 0) return;
  if (sizeLength_ == 0) {
    sink_(p, n, packet.timestamp);  // no AU headers: the payload is one unit
    return;
  }
  if (n < 2) return;
  const size_t headerBits = Be16(p);
  // The length field counts bits, so it is rounded up: 20 bits of headers take 3 bytes.
  const size_t headerBytes = (headerBits + 7) / 8;
  if (2 + headerBytes > n) return;
  const uint8_t* data = p + 2 + headerBytes;
  const size_t available = n - 2 - headerBytes;

  if (fragmentSize_ != 0) {
    // The rest of a fragmented unit: one header naming the whole size.
    fragment_.insert(fragment_.end(), data, data + available);
    // More data than the header promised means the pieces don't belong together, so all of them
    // are dropped.
    if (fragment_.size() > fragmentSize_) {
      fragment_.clear();
      fragmentSize_ = 0;
      return;
    }
    if (packet.marker) {
      // A unit that is still short at the marker is dropped, not delivered.
      if (fragment_.size() == fragmentSize_)
        sink_(fragment_.data(), fragment_.size(), packet.timestamp);
      fragment_.clear();
      fragmentSize_ = 0;
    }
    return;
  }

  BitField headers(p + 2, headerBits);
  size_t at = 0;
  for (bool first = true;; first = false) {
    // The index is read only to step over it; the first header and the later ones may use
    // different widths for it.
    uint32_t size = 0, index = 0;
    if (!headers.Read(sizeLength_, size) ||
        !headers.Read(first ? indexLength_ : indexDeltaLength_, index)) {
      return;
    }
    if (size == 0) return;
    if (at + size > available) {
      // Only a lone unit without the marker can be the start of a fragmented one. Its size, not
      // zero here, also tells the next Process call that a fragment is open.
      if (first && !packet.marker && available > 0) {
        fragmentSize_ = size;
        fragment_.assign(data, data + available);
      }
      return;
    }
    sink_(data + at, size, packet.timestamp);
    at += size;
  }
}

}  // namespace norrtsp
