// The depacketizer against the packet forms of the H.264 and H.265 RTP
// payload formats (non-interleaved mode), loss, reordering and the AAC AU
// headers.

#include "rtp_depacketizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using norrtsp::AacDepacketizer;
using norrtsp::AccessUnit;
using norrtsp::RtpPacketView;
using norrtsp::VideoDepacketizer;
using Bytes = std::vector<uint8_t>;

// One RTP packet as a test case writes it. It owns its payload, while the depacketizer is given a
// view that merely points at these bytes, so a Packet must outlive the Push call made from it.
struct Packet {
  uint16_t sequence;
  uint32_t timestamp;
  bool marker;
  // What follows the RTP header: a NAL unit, an aggregate or a fragment for video, and the AU
  // header section with its data for AAC.
  Bytes payload;
};

// An owned copy of a delivered access unit. The defaulted comparison covers bytes, timestamp and
// key flag, so a case fails if any one of the three differs.
struct Unit {
  Bytes data;
  uint32_t timestamp;
  bool key;
  bool operator==(const Unit&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show expected and actual units
// when a comparison fails.
void PrintTo(const Unit& u, std::ostream* os) {
  *os << "{ts " << u.timestamp << (u.key ? " key" : "") << " " << ::testing::PrintToString(u.data)
      << "}";
}

// reorder: as over UDP, packets are held for a while to put them in order.
std::vector<Unit> Depacketize(bool h265, const std::vector<Packet>& packets,
                              const std::vector<Bytes>& sprop = {}, bool reorder = false) {
  // Declared before the depacketizer because the callback holds a reference to it and so must not
  // outlive it.
  std::vector<Unit> units;
  VideoDepacketizer d(h265, [&](const AccessUnit& u) {
    // The bytes are copied during the callback, so the result does not depend on how long the
    // depacketizer keeps its buffer.
    units.push_back({Bytes(u.data, u.data + u.length), u.timestamp, u.key});
  });
  d.SetReordering(reorder);
  // Parameter sets go in before the first packet, so even a key frame in packet 1 can have them
  // put in front.
  for (const Bytes& nal : sprop) d.AddParameterSet(nal.data(), nal.size());
  for (const Packet& p : packets) {
    d.Push(RtpPacketView{p.sequence, p.timestamp, p.marker, p.payload.data(), p.payload.size()});
  }
  // There is no flush call, so a case has to end its last expected unit itself, as the marker bit
  // does in these tables.
  return units;
}

// Annex B of the NAL units given.
Bytes AnnexB(std::initializer_list<Bytes> nals) {
  // Each unit gets the four-byte start code, also those after the first: AnnexB({kSlice}) is 00 00
  // 00 01 41 9A 02 03. Output using three-byte start codes would not compare equal.
  Bytes out;
  for (const Bytes& n : nals) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), n.begin(), n.end());
  }
  return out;
}

// Joins byte strings with no start codes or sizes between them. The cases use it to put a
// malformed tail behind a well-formed aggregate.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// H.264 NAL units: header byte, then a body.
const Bytes kSps = {0x67, 0x42, 0x00, 0x1E};
// The low five bits of the first byte are the H.264 type: 0x67 gives 7 (SPS), 0x68 gives 8 (PPS),
// 0x65 gives 5 (IDR) and 0x06 gives 6 (SEI).
const Bytes kPps = {0x68, 0xCE, 0x38, 0x80};
// Five bytes long, so its body is the index range 1 to 5 that the FU-A cases cut up.
const Bytes kIdr = {0x65, 0x88, 0x84, 0x21, 0xA0};
const Bytes kSlice = {0x41, 0x9A, 0x02, 0x03};  // non-IDR, nal_ref_idc 2
const Bytes kSei = {0x06, 0x05, 0x01, 0xFF};

// Builds a STAP-A: one header byte, then each unit behind its 16-bit big-endian size. Stap({kSps,
// kPps}) is 78 00 04 67 42 00 1E 00 04 68 CE 38 80. A unit longer than 65535 bytes would get a
// wrong size.
Bytes Stap(std::initializer_list<Bytes> nals) {
  Bytes out = {0x78};  // F 0, NRI 3, type 24
  for (const Bytes& n : nals) {
    out.push_back(static_cast<uint8_t>(n.size() >> 8));
    out.push_back(static_cast<uint8_t>(n.size()));
    out.insert(out.end(), n.begin(), n.end());
  }
  return out;
}

// FU-A of nal's body: indicator (NRI of the unit, type 28), header (S, E, type).
Bytes FuA(const Bytes& nal, bool start, bool end, size_t from, size_t to) {
  // The unit's own header byte is not sent; its top three bits travel in the indicator and its
  // type in the FU header. That is why from starts at 1, not 0. FuA(kIdr, true, false, 1, 2) gives
  // 7C 85 88, from which the receiver rebuilds 0x65.
  Bytes out = {static_cast<uint8_t>((nal[0] & 0xE0) | 28),
               static_cast<uint8_t>((start ? 0x80 : 0) | (end ? 0x40 : 0) | (nal[0] & 0x1F))};
  // The range is from inclusive, to exclusive, counted from the start of nal. Nothing checks it,
  // so from <= to <= nal.size() is up to the caller.
  out.insert(out.end(), nal.begin() + static_cast<long>(from), nal.begin() + static_cast<long>(to));
  return out;
}

// One row of the table: packets in order of arrival and the units they must produce. An empty
// units list means that nothing may be delivered.
struct FormCase {
  const char* name;
  bool h265;
  std::vector<Packet> packets;
  std::vector<Unit> units;
  // Off unless a row sets it, so a gap in the sequence numbers counts as loss at once instead of
  // being waited for.
  bool reorder = false;
};

void PrintTo(const FormCase& c, std::ostream* os) {
  *os << c.name;
}

// H.265 NAL units: two header bytes (type << 1, layer 0, TID 1).
const Bytes kVps = {0x40, 0x01, 0x0C, 0x01};
// The H.265 type is bits 1 to 6 of the first byte: 0x40 gives 32 (VPS), 0x42 gives 33 (SPS) and
// 0x44 gives 34 (PPS).
const Bytes kSps5 = {0x42, 0x01, 0x01, 0x60};
const Bytes kPps5 = {0x44, 0x01, 0xC1, 0x72};
const Bytes kIdr5 = {0x26, 0x01, 0xAF, 0x06, 0xB8, 0x63};  // IDR_W_RADL (19)
// A CRA picture must count as a key frame just as an IDR does; the aggregation case expects its
// unit flagged as key.
const Bytes kCra5 = {0x2A, 0x01, 0xAF, 0x20};              // CRA_NUT (21)
const Bytes kTrail5 = {0x02, 0x01, 0xD0, 0x11, 0x22};      // TRAIL_R (1)

// The H.265 counterpart of Stap, with a two-byte header. Each size covers the unit's own two
// header bytes too, so kVps is preceded by 00 04.
Bytes Ap(std::initializer_list<Bytes> nals) {
  Bytes out = {0x60, 0x01};  // type 48
  for (const Bytes& n : nals) {
    out.push_back(static_cast<uint8_t>(n.size() >> 8));
    out.push_back(static_cast<uint8_t>(n.size()));
    out.insert(out.end(), n.begin(), n.end());
  }
  return out;
}

Bytes Fu5(const Bytes& nal, bool start, bool end, size_t from, size_t to) {
  // The type moves to the third byte of the fragment, since the first byte has to announce type 49
  // instead.
  const unsigned type = (nal[0] >> 1) & 0x3F;
  // Mask 0x81 keeps the bits of the first byte around the type field. Fu5(kIdr5, true, false, 2,
  // 3) gives 62 01 93 AF, where 0x93 is the start bit plus type 19. The body starts at index 2,
  // because both header bytes are rebuilt by the receiver.
  Bytes out = {static_cast<uint8_t>((nal[0] & 0x81) | (49 << 1)), nal[1],
               static_cast<uint8_t>((start ? 0x80 : 0) | (end ? 0x40 : 0) | type)};
  out.insert(out.end(), nal.begin() + static_cast<long>(from), nal.begin() + static_cast<long>(to));
  return out;
}

const FormCase kForms[] = {
    // RFC 6184
    {"H264SingleNalUnits",
     false,
     {{1, 100, false, kSps}, {2, 100, false, kPps}, {3, 100, true, kIdr}, {4, 200, true, kSlice}},
     {{AnnexB({kSps, kPps, kIdr}), 100, true}, {AnnexB({kSlice}), 200, false}}},
    {"H264StapA",
     false,
     {{1, 100, true, Stap({kSps, kPps, kIdr})}},
     {{AnnexB({kSps, kPps, kIdr}), 100, true}}},
    {"H264FuA",
     false,
     {{1, 100, false, Stap({kSps, kPps})},
      {2, 100, false, FuA(kIdr, true, false, 1, 2)},
      {3, 100, false, FuA(kIdr, false, false, 2, 4)},
      {4, 100, true, FuA(kIdr, false, true, 4, 5)}},
     {{AnnexB({kSps, kPps, kIdr}), 100, true}}},
    {"H264FuAStartAndEndTogetherIsRefused",
     false,
     {{1, 100, true, FuA(kIdr, true, true, 1, 5)}, {2, 200, true, Stap({kSps, kPps, kIdr})}},
     {{AnnexB({kSps, kPps, kIdr}), 200, true}}},
    {"H264FuAWithoutStartIsDropped",
     false,
     {{1, 100, false, Stap({kSps, kPps})},
      {2, 100, false, FuA(kIdr, false, false, 1, 3)},
      {3, 100, true, FuA(kIdr, false, true, 3, 5)}},
     {}},
    {"H264FuAUnendedBeforeTheMarkerIsDropped",
     false,
     {{1, 100, true, FuA(kIdr, true, false, 1, 3)}, {2, 200, true, Stap({kSps, kPps, kIdr})}},
     {{AnnexB({kSps, kPps, kIdr}), 200, true}}},
    {"H264StapAWithAnOverlongSizeIsDropped",
     false,
     {{1, 100, true, Cat({Stap({kSps, kPps}), Bytes{0x00, 0x40, 0x65}})}},
     {}},
    {"H264InterleavedModeFormsAreIgnored",
     false,
     {{1, 100, false, Bytes{0x79, 0x00, 0x01, 0x00, 0x05, 0x65, 0x88, 0x84, 0x21, 0xA0}},  // STAP-B
      {2, 100, false, Bytes{0x7A, 0x00, 0x01}},                                            // MTAP16
      {3, 100, false, Bytes{0x7B, 0x00, 0x01}},                                            // MTAP24
      {4, 100, false, Bytes{0x7D, 0x85, 0x00, 0x01, 0x88}},                                // FU-B
      {5, 100, false, Bytes{0x7E, 0x01}},  // reserved 30
      {6, 100, false, Bytes{0x00, 0x01}},  // reserved 0
      {7, 100, true, Stap({kSps, kPps, kIdr})}},
     {{AnnexB({kSps, kPps, kIdr}), 100, true}}},
    {"H264DeltaFramesBeforeTheFirstKeyFrameAreDropped",
     false,
     {{1, 100, true, kSlice}, {2, 200, true, Stap({kSps, kPps, kIdr})}, {3, 300, true, kSlice}},
     {{AnnexB({kSps, kPps, kIdr}), 200, true}, {AnnexB({kSlice}), 300, false}}},
    {"H264ParameterSetsOfTheirOwnGoWithTheNextPicture",
     false,
     {{1, 90, true, Stap({kSps, kPps})}, {2, 100, true, kSei}, {3, 100, true, kIdr}},
     {{AnnexB({kSps, kPps, kSei, kIdr}), 100, true}}},
    {"H264ALostMarkerEndsTheUnitAtTheNextTimestamp",
     false,
     {{1, 100, false, Stap({kSps, kPps, kIdr})}, {2, 200, true, kSlice}},
     {{AnnexB({kSps, kPps, kIdr}), 100, true}, {AnnexB({kSlice}), 200, false}}},
    {"H264KeyFrameGetsTheParameterSetsLastSeen",
     false,
     {{1, 100, true, Stap({kSps, kPps, kIdr})}, {2, 200, true, kSlice}, {3, 300, true, kIdr}},
     {{AnnexB({kSps, kPps, kIdr}), 100, true},
      {AnnexB({kSlice}), 200, false},
      {AnnexB({kSps, kPps, kIdr}), 300, true}}},
    // RFC 7798
    {"H265SingleNalUnits",
     true,
     {{1, 100, false, kVps},
      {2, 100, false, kSps5},
      {3, 100, false, kPps5},
      {4, 100, true, kIdr5},
      {5, 200, true, kTrail5}},
     {{AnnexB({kVps, kSps5, kPps5, kIdr5}), 100, true}, {AnnexB({kTrail5}), 200, false}}},
    {"H265AggregationPacket",
     true,
     {{1, 100, true, Ap({kVps, kSps5, kPps5, kCra5})}},
     {{AnnexB({kVps, kSps5, kPps5, kCra5}), 100, true}}},
    {"H265FragmentationUnit",
     true,
     {{1, 100, false, Ap({kVps, kSps5, kPps5})},
      {2, 100, false, Fu5(kIdr5, true, false, 2, 3)},
      {3, 100, false, Fu5(kIdr5, false, false, 3, 5)},
      {4, 100, true, Fu5(kIdr5, false, true, 5, 6)}},
     {{AnnexB({kVps, kSps5, kPps5, kIdr5}), 100, true}}},
    {"H265FragmentStartAndEndTogetherIsRefused",
     true,
     {{1, 100, true, Cat({Ap({kVps, kSps5, kPps5}), Bytes{}})},
      {2, 110, true, Fu5(kIdr5, true, true, 2, 6)}},
     {}},
    {"H265AggregationWithATruncatedUnitIsDropped",
     true,
     {{1, 100, true, Cat({Ap({kVps, kSps5}), Bytes{0x00, 0x09, 0x26, 0x01}})}},
     {}},
    {"H265PaciAndReservedTypesAreIgnored",
     true,
     {{1, 100, false, Bytes{0x64, 0x01, 0x26, 0x01, 0xAF}},  // PACI (50)
      {2, 100, false, Bytes{0x7E, 0x01, 0x00}},              // reserved 63
      {3, 100, true, Ap({kVps, kSps5, kPps5, kIdr5})}},
     {{AnnexB({kVps, kSps5, kPps5, kIdr5}), 100, true}}},
    {"H265DeltaBeforeKeyIsDropped",
     true,
     {{1, 100, true, kTrail5}, {2, 200, true, Ap({kVps, kSps5, kPps5, kIdr5})}},
     {{AnnexB({kVps, kSps5, kPps5, kIdr5}), 200, true}}},
    // Loss and order
    {"ALostPacketDropsTheUnitUntilTheNextKeyFrame",
     false,
     {{1, 100, true, Stap({kSps, kPps, kIdr})},
      {2, 200, false, FuA(kSlice, true, false, 1, 2)},
      // 3 is lost
      {4, 200, true, FuA(kSlice, false, true, 3, 4)},
      {5, 300, true, kSlice},
      {6, 400, true, kIdr}},
     {{AnnexB({kSps, kPps, kIdr}), 100, true}, {AnnexB({kSps, kPps, kIdr}), 400, true}}},
    {"ReorderedAndRepeatedPacketsMakeTheSameUnits",
     false,
     {{1, 100, false, Stap({kSps, kPps})},
      {3, 100, false, FuA(kIdr, false, false, 2, 4)},
      {2, 100, false, FuA(kIdr, true, false, 1, 2)},
      {4, 100, true, FuA(kIdr, false, true, 4, 5)},
      {4, 100, true, FuA(kIdr, false, true, 4, 5)},
      {2, 100, false, FuA(kIdr, true, false, 1, 2)},
      {5, 200, true, kSlice}},
     {{AnnexB({kSps, kPps, kIdr}), 100, true}, {AnnexB({kSlice}), 200, false}},
     true},
    {"SequenceNumbersWrap",
     false,
     {{65535, 100, false, Stap({kSps, kPps})}, {0, 100, true, kIdr}, {1, 200, true, kSlice}},
     {{AnnexB({kSps, kPps, kIdr}), 100, true}, {AnnexB({kSlice}), 200, false}}},
};

class DepacketizerForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(DepacketizerForms, MakeTheseUnits) {
  const FormCase& c = GetParam();
  // Each row runs through a depacketizer of its own, with no out-of-band parameter sets, so rows
  // cannot influence one another. Number and order of the units are compared as well as their
  // contents.
  EXPECT_EQ(Depacketize(c.h265, c.packets, {}, c.reorder), c.units);
}

// The row's name becomes the end of the test name, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(PacketForms, DepacketizerForms, ::testing::ValuesIn(kForms),
                         [](const auto& param) { return std::string(param.param.name); });

// The description's parameter sets go in front of a key frame that lacks
// them; those of the stream replace them.
TEST(Depacketizer, OutOfBandParameterSetsPrecedeKeyFrames) {
  // Also type 8 but with other bytes than kPps, so the output shows which of the two was used.
  const Bytes newPps = {0x68, 0xEE, 0x3C, 0x80};
  // The first key frame comes bare and needs both given sets. The second brings its own PPS and
  // lacks just the SPS. The third is bare again and must get the PPS of the second, not the one
  // given at the start.
  const std::vector<Unit> units = Depacketize(
      false, {{1, 100, true, kIdr}, {2, 200, true, Stap({newPps, kIdr})}, {3, 300, true, kIdr}},
      {kSps, kPps});
  // An assertion that stops the test, because the lines below index the vector.
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[0].data, AnnexB({kSps, kPps, kIdr}));
  EXPECT_EQ(units[1].data, AnnexB({kSps, newPps, kIdr}));
  EXPECT_EQ(units[2].data, AnnexB({kSps, newPps, kIdr}));
}

// A lost packet that the window cannot bring back is given up once the
// window fills; the stream goes on from the next key frame.
TEST(Depacketizer, AGapBeyondTheWindowIsGivenUp) {
  std::vector<Packet> packets = {{1, 100, true, Stap({kSps, kPps, kIdr})}};
  uint16_t seq = 3;  // 2 never comes
  // Pushes kWindow delta frames, numbered from 3 on, which all arrive behind the missing packet 2.
  for (uint32_t ts = 200; ts < 200 + 100 * norrtsp::RtpReorder::kWindow; ts += 100) {
    packets.push_back({seq++, ts, true, kSlice});
  }
  packets.push_back({seq++, 9000, true, kIdr});
  const std::vector<Unit> units = Depacketize(false, packets, {}, true);
  // The key frames at both ends are left. The delta frames are not delivered even after the gap is
  // given up, since a picture before them is missing.
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[1].timestamp, 9000u);
  EXPECT_TRUE(units[1].key);
}

// A sender that numbers anew is not waited for; what it sends goes on from
// its next key frame, the unit at the jump being suspect.
TEST(Depacketizer, ANewNumberingGoesOnAtTheNextKeyFrame) {
  // From 1000 to 40000 is a step of 39000, which as a signed 16-bit difference is -26536 and so
  // looks like an old packet. The stream must go on regardless. The unit at 200 is dropped
  // although it is a complete key frame, the slice at 300 has no key frame to build on, and the
  // bare IDR at 400 is delivered.
  const std::vector<Unit> units = Depacketize(false,
                                              {{1000, 100, true, Stap({kSps, kPps, kIdr})},
                                               {40000, 200, true, Stap({kSps, kPps, kIdr})},
                                               {40001, 300, true, kSlice},
                                               {40002, 400, true, kIdr}},
                                              {}, true);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_EQ(units[1].timestamp, 400u);
}

TEST(Depacketizer, ResetWaitsForAKeyFrame) {
  std::vector<Unit> units;
  VideoDepacketizer d(false, [&](const AccessUnit& u) {
    units.push_back({Bytes(u.data, u.data + u.length), u.timestamp, u.key});
  });
  // Kept in a variable because the packet view takes a pointer and a length into the same bytes.
  const Bytes stap = Stap({kSps, kPps, kIdr});
  d.Push({1, 100, true, stap.data(), stap.size()});
  d.Reset();
  // A delta frame straight after the reset must not come out, although a key frame was delivered
  // before it. The jump from 1 to 500 must not hold up the packets either.
  d.Push({500, 200, true, kSlice.data(), kSlice.size()});
  d.Push({501, 300, true, kIdr.data(), kIdr.size()});
  ASSERT_EQ(units.size(), 2u);
  // Packet 501 carries the IDR alone, so the SPS and PPS in front of it come from before the
  // reset: Reset keeps the parameter sets.
  EXPECT_EQ(units[1].data, AnnexB({kSps, kPps, kIdr}));
}

// Expected units are bare bytes; the AAC tests do not compare timestamps.
struct AacCase {
  const char* name;
  std::vector<Packet> packets;
  std::vector<Bytes> units;
};

void PrintTo(const AacCase& c, std::ostream* os) {
  *os << c.name;
}

class AacForms : public ::testing::TestWithParam<AacCase> {};

// A payload starts with the length of the AU headers in bits. In the first case 0x0020 is 32 bits,
// hence two headers; 0x0018 >> 3 is size 3 and 0x0010 >> 3 is size 2, so the data splits into A1
// A2 A3 and B1 B2.
TEST_P(AacForms, MakeTheseUnits) {
  std::vector<Bytes> units;
  AacDepacketizer d(13, 3, 3, [&](const uint8_t* data, size_t length, uint32_t) {
    units.emplace_back(data, data + length);
  });
  // With reordering on, the packets after a missing one could still be held back when the result
  // is compared.
  d.SetReordering(false);
  for (const Packet& p : GetParam().packets) {
    d.Push({p.sequence, p.timestamp, p.marker, p.payload.data(), p.payload.size()});
  }
  EXPECT_EQ(units, GetParam().units);
}

// AU headers of 16 bits (13 size, 3 index): size 3 is 0x00 0x18, size 2 is 0x00 0x10.
const AacCase kAac[] = {
    {"TwoUnitsInOnePacket",
     {{1, 0, true, {0x00, 0x20, 0x00, 0x18, 0x00, 0x10, 0xA1, 0xA2, 0xA3, 0xB1, 0xB2}}},
     {{0xA1, 0xA2, 0xA3}, {0xB1, 0xB2}}},
    {"AFragmentedUnitEndsAtTheMarker",
     {{1, 0, false, {0x00, 0x10, 0x00, 0x28, 0xA1, 0xA2}},
      {2, 0, false, {0x00, 0x10, 0x00, 0x28, 0xA3, 0xA4}},
      {3, 0, true, {0x00, 0x10, 0x00, 0x28, 0xA5}}},
     {{0xA1, 0xA2, 0xA3, 0xA4, 0xA5}}},
    {"ALostFragmentDropsTheUnit",
     {{1, 0, false, {0x00, 0x10, 0x00, 0x28, 0xA1, 0xA2}},
      {3, 0, true, {0x00, 0x10, 0x00, 0x28, 0xA5}},
      {4, 1024, true, {0x00, 0x10, 0x00, 0x10, 0xC1, 0xC2}}},
     {{0xC1, 0xC2}}},
    {"HeadersLongerThanThePacketAreDropped", {{1, 0, true, {0x01, 0x00, 0x00, 0x18}}}, {}},
};

// Each fragment repeats the size of the whole unit: 0x0028 >> 3 is 5, while the packets carry 2, 2
// and 1 bytes. With the middle one lost, the rest must not be joined, and the next unit comes out
// normally. In the last case 0x0100 claims 256 bits, or 32 bytes, of headers where two bytes
// follow.
INSTANTIATE_TEST_SUITE_P(Aac, AacForms, ::testing::ValuesIn(kAac),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
