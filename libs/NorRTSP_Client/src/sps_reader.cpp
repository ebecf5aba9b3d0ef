#include "sps_reader.h"

#include <vector>

namespace norrtsp {
namespace {

class BitReader {
 public:
  explicit BitReader(const std::vector<uint8_t>& rbsp) : data_(rbsp) {}
  bool ok() const { return ok_; }

  uint32_t Bits(unsigned n) {
    uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = v << 1 | Bit();
    return v;
  }
  uint32_t Bit() {
    if (at_ >= data_.size() * 8) {
      ok_ = false;
      return 0;
    }
    const uint32_t b = (data_[at_ / 8] >> (7 - at_ % 8)) & 1u;
    ++at_;
    return b;
  }
  void Skip(size_t n) {
    at_ += n;
    if (at_ > data_.size() * 8) ok_ = false;
  }
  uint32_t Ue() {
    unsigned zeros = 0;
    while (ok_ && Bit() == 0) {
      if (++zeros > 31) {
        ok_ = false;
        return 0;
      }
    }
    if (!ok_) return 0;
    return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + Bits(zeros));
  }
  int64_t Se() {
    const int64_t k = Ue();
    return (k & 1) != 0 ? (k + 1) / 2 : -(k / 2);
  }

 private:
  const std::vector<uint8_t>& data_;
  size_t at_ = 0;
  bool ok_ = true;
};

std::vector<uint8_t> Unescape(const uint8_t* p, size_t n) {
  std::vector<uint8_t> out;
  out.reserve(n);
  unsigned zeros = 0;
  for (size_t i = 0; i < n; ++i) {
    if (zeros >= 2 && p[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = p[i] == 0 ? zeros + 1 : 0;
    out.push_back(p[i]);
  }
  return out;
}

void SkipScalingList(BitReader& r, int size) {
  int64_t last = 8, next = 8;
  for (int j = 0; j < size && r.ok(); ++j) {
    if (next != 0) next = ((last + r.Se()) % 256 + 256) % 256;
    last = next == 0 ? last : next;
  }
}

bool ReadH264(BitReader& r, StreamShape& shape) {
  const uint32_t profile = r.Bits(8);
  r.Skip(16);  // constraint flags, level
  r.Ue();      // seq_parameter_set_id
  uint32_t chroma = 1;
  bool separate = false;
  switch (profile) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
      chroma = r.Ue();
      if (chroma > 3) return false;
      if (chroma == 3) separate = r.Bit() != 0;
      r.Ue();  // bit depths
      r.Ue();
      r.Bit();
      if (r.Bit() != 0) {
        for (int i = 0; i < (chroma != 3 ? 8 : 12) && r.ok(); ++i) {
          if (r.Bit() != 0) SkipScalingList(r, i < 6 ? 16 : 64);
        }
      }
      break;
    default:
      break;
  }
  r.Ue();  // log2_max_frame_num_minus4
  const uint32_t pocType = r.Ue();
  if (pocType == 0) {
    r.Ue();
  } else if (pocType == 1) {
    r.Bit();
    r.Se();
    r.Se();
    const uint32_t cycle = r.Ue();
    if (cycle > 255) return false;
    for (uint32_t i = 0; i < cycle && r.ok(); ++i) r.Se();
  }
  r.Ue();   // max_num_ref_frames
  r.Bit();  // gaps_in_frame_num_value_allowed_flag
  const uint32_t widthMbs = r.Ue() + 1;
  const uint32_t heightUnits = r.Ue() + 1;
  const bool frameMbsOnly = r.Bit() != 0;
  if (!frameMbsOnly) r.Bit();
  r.Bit();  // direct_8x8_inference_flag
  uint32_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
  if (r.Bit() != 0) {
    cropLeft = r.Ue();
    cropRight = r.Ue();
    cropTop = r.Ue();
    cropBottom = r.Ue();
  }
  if (!r.ok() || widthMbs > 1024 || heightUnits > 1024) return false;
  const uint32_t arrayType = separate ? 0 : chroma;
  const uint32_t subW = arrayType == 1 || arrayType == 2 ? 2 : 1;
  const uint32_t subH = arrayType == 1 ? 2 : 1;
  const uint32_t unitX = arrayType == 0 ? 1 : subW;
  const uint32_t unitY = (arrayType == 0 ? 1 : subH) * (frameMbsOnly ? 1 : 2);
  const uint64_t width = uint64_t{widthMbs} * 16;
  const uint64_t height = uint64_t{heightUnits} * 16 * (frameMbsOnly ? 1 : 2);
  const uint64_t cropX = uint64_t{unitX} * (uint64_t{cropLeft} + cropRight);
  const uint64_t cropY = uint64_t{unitY} * (uint64_t{cropTop} + cropBottom);
  if (cropX >= width || cropY >= height) return false;
  uint32_t fpsMilli = 0;
  if (r.Bit() != 0) {                                  // VUI
    if (r.Bit() != 0 && r.Bits(8) == 255) r.Skip(32);  // aspect ratio
    if (r.Bit() != 0) r.Bit();                         // overscan
    if (r.Bit() != 0) {                                // video signal type
      r.Skip(4);
      if (r.Bit() != 0) r.Skip(24);
    }
    if (r.Bit() != 0) {  // chroma location
      r.Ue();
      r.Ue();
    }
    if (r.Bit() != 0) {  // timing
      const uint32_t units = r.Bits(32);
      const uint32_t scale = r.Bits(32);
      if (r.ok() && units != 0) {
        fpsMilli = static_cast<uint32_t>(uint64_t{scale} * 500 / units);
      }
    }
  }
  shape.width = static_cast<uint32_t>(width - cropX);
  shape.height = static_cast<uint32_t>(height - cropY);
  shape.fpsMilli = r.ok() ? fpsMilli : 0;
  return true;
}

bool ReadH265(BitReader& r, StreamShape& shape) {
  r.Skip(4);  // sps_video_parameter_set_id
  const uint32_t subLayers = r.Bits(3);
  r.Bit();
  r.Skip(88 + 8);  // general profile, tier and level
  bool profilePresent[8] = {}, levelPresent[8] = {};
  for (uint32_t i = 0; i < subLayers; ++i) {
    profilePresent[i] = r.Bit() != 0;
    levelPresent[i] = r.Bit() != 0;
  }
  if (subLayers > 0) r.Skip(2 * (8 - subLayers));
  for (uint32_t i = 0; i < subLayers; ++i) {
    if (profilePresent[i]) r.Skip(88);
    if (levelPresent[i]) r.Skip(8);
  }
  r.Ue();  // sps_seq_parameter_set_id
  const uint32_t chroma = r.Ue();
  if (chroma > 3) return false;
  bool separate = false;
  if (chroma == 3) separate = r.Bit() != 0;
  const uint32_t width = r.Ue();
  const uint32_t height = r.Ue();
  uint32_t left = 0, right = 0, top = 0, bottom = 0;
  if (r.Bit() != 0) {
    left = r.Ue();
    right = r.Ue();
    top = r.Ue();
    bottom = r.Ue();
  }
  if (!r.ok() || width == 0 || height == 0 || width > 16888 || height > 16888) return false;
  const uint32_t arrayType = separate ? 0 : chroma;
  const uint64_t subW = arrayType == 1 || arrayType == 2 ? 2 : 1;
  const uint64_t subH = arrayType == 1 ? 2 : 1;
  const uint64_t cropX = subW * (uint64_t{left} + right);
  const uint64_t cropY = subH * (uint64_t{top} + bottom);
  if (cropX >= width || cropY >= height) return false;
  shape.width = static_cast<uint32_t>(width - cropX);
  shape.height = static_cast<uint32_t>(height - cropY);
  return true;
}

}  // namespace

bool ReadSequenceParameterSet(const uint8_t* nal, size_t length, bool h265, StreamShape& shape) {
  const size_t header = h265 ? 2 : 1;
  if (nal == nullptr || length <= header || length > 4096) return false;
  const std::vector<uint8_t> rbsp = Unescape(nal + header, length - header);
  BitReader r(rbsp);
  StreamShape read = shape;
  if (!(h265 ? ReadH265(r, read) : ReadH264(r, read))) return false;
  shape = read;
  return true;
}

}  // namespace norrtsp
