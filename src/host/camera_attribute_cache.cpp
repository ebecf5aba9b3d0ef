/*
 * Keeps a camera's five colour values so that a get within 20 seconds of a successful read needs
 * no device access. A get refreshes stale records and copies the requested one out. A set runs the
 * same get first, because the device takes all values in one block and the other four must come
 * from the records. The callbacks do the device access, and no lock is taken here.
 */
#include "host/camera_attribute_cache.h"

#include <cstring>

#include "platform/clock.h"
#include "platform/debug_output.h"

namespace {

// Records are kept in this order of option numbers.
constexpr uint32_t kRecordOrder[CCameraAttributeCache::kOptions] = {
    CameraAttributeRecord::kBrightness, CameraAttributeRecord::kSaturation,
    CameraAttributeRecord::kSharpness, CameraAttributeRecord::kContrast,
    CameraAttributeRecord::kHue};

// Ties an option number to the device's form: option 2, brightness, has presence bit 0x01 and byte
// 1 of the block.
struct OptionPlace {
  uint32_t presence;  // bit of the device's presence mask
  size_t byte;        // byte of the value block
};

// Indexed by option number: sharpness, contrast, brightness, hue, saturation.
constexpr OptionPlace kPlaces[CCameraAttributeCache::kOptions] = {
    {0x10, 5}, {0x02, 2}, {0x01, 1}, {0x08, 3}, {0x04, 4}};

uint8_t* BlockByte(ColorAttribute& block, size_t index) {
  return reinterpret_cast<uint8_t*>(&block) + index;
}

}  // namespace

CCameraAttributeCache::CCameraAttributeCache() {
  std::memset(m_records, 0, sizeof(m_records));
  // An option the device does not report as present keeps this value, and is sent with it, until a
  // set replaces it.
  for (size_t i = 0; i < kOptions; ++i) m_records[i].value = 128;
  ResetFixedMembers();
}

// Leaves value alone, so the cached values survive the reset at the start of each get.
void CCameraAttributeCache::ResetFixedMembers() {
  for (size_t i = 0; i < kOptions; ++i) {
    CameraAttributeRecord& record = m_records[i];
    record.option_no = kRecordOrder[i];
    record.keep = 0;
    record.minimum = 0;
    record.maximum = 255;
    record.default_value = 128;
    record.enable = 0;
  }
}

CameraAttributeRecord* CCameraAttributeCache::Find(uint32_t option) {
  for (CameraAttributeRecord& record : m_records) {
    if (record.option_no == option) return &record;
  }
  return nullptr;
}

bool CCameraAttributeCache::Get(CameraAttributeRecord* request, const ReadFn& read) {
  ResetFixedMembers();
  const uint32_t now = platform::TickCount();
  // Unsigned subtraction keeps the age right when the tick counter wraps: a stamp of 0xFFFFFFF0
  // and a now of 5 give 21 ms.
  if (m_bCacheStamped && now - m_dwCacheTime < kFreshMs) {
    request->enable = 0;
    if (CameraAttributeRecord* record = Find(request->option_no)) {
      record->enable = 1;
      std::memcpy(request, record, sizeof(*request));
    }
    return true;
  }

  m_dwCacheTime = now;
  m_bCacheStamped = true;
  ColorAttribute values{};
  uint32_t presence = 0;
  if (!read(&values, &presence)) {
    // A failed read is not served from the cache: a later set would send the
    // defaults over the camera's real values.
    m_bCacheStamped = false;
    platform::DebugOutputW(
        ">>NorIPCAMKestrion<< CNorKestrionVideo::GetCameraAttributeExtra fail -1 \n");
    return false;
  }
  m_dwFlags = presence;
  for (uint32_t option = 0; option < kOptions; ++option) {
    // An option without its presence bit keeps its earlier value and stays at enable 0.
    if ((presence & kPlaces[option].presence) == 0) continue;
    CameraAttributeRecord* record = Find(option);
    record->enable = 1;
    record->value = *BlockByte(values, kPlaces[option].byte);
  }
  if (CameraAttributeRecord* record = Find(request->option_no)) {
    std::memcpy(request, record, sizeof(*request));
  } else {
    request->enable = 0;
  }
  return true;
}

bool CCameraAttributeCache::Set(const CameraAttributeRecord& request, const ReadFn& read,
                                const WriteFn& write) {
  CameraAttributeRecord scratch{};
  scratch.camera_index = request.camera_index;
  scratch.option_no = request.option_no;
  if (!Get(&scratch, read)) {
    platform::DebugOutputW(
        ">>NorIPCAMKestrion<< CNorKestrionVideo::SetCameraAttributeExtra fail -1 \n");
    return false;
  }

  ColorAttribute values{};
  for (uint32_t option = 0; option < kOptions; ++option) {
    *BlockByte(values, kPlaces[option].byte) = static_cast<uint8_t>(Find(option)->value);
  }
  // With keep set, or an option number of 5 or more, the block goes out with the cached values
  // unchanged.
  const bool replace = request.keep == 0 && request.option_no < kOptions;
  // Only the low byte is sent: 300 becomes 44.
  const uint8_t wanted = static_cast<uint8_t>(request.value & 0xFF);
  if (replace) *BlockByte(values, kPlaces[request.option_no].byte) = wanted;

  const bool ok = write(values);
  // Updated only after a successful write, so a failed one leaves the old value cached.
  if (ok && replace) Find(request.option_no)->value = wanted;
  return ok;
}
