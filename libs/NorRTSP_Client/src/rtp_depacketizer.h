#pragma once

// RTP payloads to access units, without GStreamer: H.264 (single NAL unit,
// STAP-A, FU-A) and H.265 (single, AP, FU) in non-interleaved mode, and AAC
// (mpeg4-generic with AU headers). Packets are put back in sequence order
// within a small window; a unit that lost a packet is dropped, and video
// resumes at the next key frame. Units come out in Annex B form with 4-byte
// start codes; a key frame always carries the parameter sets last seen.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace norrtsp {

struct RtpPacketView {
  uint16_t sequence = 0;
  uint32_t timestamp = 0;
  bool marker = false;
  const uint8_t* payload = nullptr;
  size_t length = 0;
};

// Puts packets back in sequence order. A packet older than the next one
// expected is dropped; a gap that the window cannot close counts as lost.
class RtpReorder {
 public:
  // gap: packets were lost right before this one.
  using Sink = std::function<void(const RtpPacketView& packet, bool gap)>;
  explicit RtpReorder(Sink sink) : sink_(std::move(sink)) {}

  void Push(const RtpPacketView& packet);
  void Reset();
  // Over TCP nothing arrives out of order: a gap is loss at once.
  void SetReordering(bool on) { reordering_ = on; }

  uint64_t lost() const { return lost_; }
  uint64_t dropped() const { return dropped_; }

  static constexpr size_t kWindow = 16;  // packets held while one is missing

 private:
  struct Held {
    bool used = false;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    bool marker = false;
    std::vector<uint8_t> payload;
  };
  void Deliver(const RtpPacketView& packet);
  void Drain();
  void SkipToOldestHeld();

  Sink sink_;
  bool reordering_ = true;
  bool started_ = false;
  uint16_t expected_ = 0;
  bool gap_ = false;
  size_t heldCount_ = 0;
  std::array<Held, kWindow> held_{};
  uint64_t lost_ = 0;
  uint64_t dropped_ = 0;
};

struct AccessUnit {
  const uint8_t* data = nullptr;  // Annex B
  size_t length = 0;
  uint32_t timestamp = 0;
  bool key = false;
};

class VideoDepacketizer {
 public:
  using Sink = std::function<void(const AccessUnit& unit)>;
  VideoDepacketizer(bool h265, Sink sink);

  // Parameter sets announced out of band (the description's sprop values),
  // as NAL units without start codes.
  void AddParameterSet(const uint8_t* nal, size_t length);
  void SetReordering(bool on) { reorder_.SetReordering(on); }
  void Push(const RtpPacketView& packet);
  // A new connection: nothing of the last one is kept but the parameter sets.
  void Reset();

  bool h265() const { return h265_; }
  // The sequence parameter set last seen (no start code), empty while none.
  const std::vector<uint8_t>& sequenceParameterSet() const { return params_[1]; }
  uint64_t lost() const { return reorder_.lost(); }
  uint64_t malformed() const { return malformed_; }

  static constexpr size_t kMaxUnit = 8u << 20;        // larger units are dropped
  static constexpr size_t kMaxHeldBytes = 64 * 1024;  // parameter sets held for the next picture

 private:
  void Process(const RtpPacketView& packet, bool gap);
  void ProcessH264(const uint8_t* p, size_t n);
  void ProcessH265(const uint8_t* p, size_t n);
  void AppendNal(const uint8_t* nal, size_t length);
  void StartFragment(const uint8_t* header, size_t headerLength, const uint8_t* data, size_t n);
  void ContinueFragment(const uint8_t* data, size_t n, bool end);
  void NoteNal(const uint8_t* nal, size_t length);
  void Break();
  void Finish();
  void ClearUnit();

  const bool h265_;
  Sink sink_;
  RtpReorder reorder_;

  std::vector<uint8_t> unit_;  // the unit being assembled, Annex B
  bool open_ = false;          // unit_ belongs to the packets of unitTimestamp_
  uint32_t unitTimestamp_ = 0;
  bool broken_ = false;
  bool picture_ = false;
  bool key_ = false;
  std::array<bool, 3> hasParam_{};  // VPS (H.265 only), SPS, PPS in unit_
  bool fragment_ = false;           // a fragmented NAL unit is open at fragmentStart_
  size_t fragmentStart_ = 0;
  bool waitKey_ = true;  // after a loss or a new connection: from the next key frame
  std::array<std::vector<uint8_t>, 3> params_;
  uint64_t malformed_ = 0;
};

// mpeg4-generic AAC (RFC 3640): one or more access units a packet, each
// behind an AU header; a unit too large for one packet is fragmented and
// ends at the marker.
class AacDepacketizer {
 public:
  using Sink = std::function<void(const uint8_t* data, size_t length, uint32_t timestamp)>;
  // The bit widths of the description's fmtp (AAC-hbr: 13, 3, 3).
  AacDepacketizer(unsigned sizeLength, unsigned indexLength, unsigned indexDeltaLength, Sink sink);
  void SetReordering(bool on) { reorder_.SetReordering(on); }
  void Push(const RtpPacketView& packet);
  void Reset();

 private:
  void Process(const RtpPacketView& packet, bool gap);

  const unsigned sizeLength_, indexLength_, indexDeltaLength_;
  Sink sink_;
  RtpReorder reorder_;
  std::vector<uint8_t> fragment_;
  size_t fragmentSize_ = 0;  // of the whole unit; 0 while none is open
};

}  // namespace norrtsp
