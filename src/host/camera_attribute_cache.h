// The video object's short-lived copy of a camera's colour attributes, in
// the host's per-option record form.
#pragma once

#include <cstdint>
#include <functional>

#include "ipcamx/attribute_records.h"

class CCameraAttributeCache {
 public:
  static constexpr uint32_t kFreshMs = 20000;
  static constexpr size_t kOptions = 5;

  // Device access: read the raw values with their presence bits, write raw
  // values.
  using ReadFn = std::function<bool(ColorAttribute* values, uint32_t* presence)>;
  using WriteFn = std::function<bool(const ColorAttribute& values)>;

  CCameraAttributeCache();

  // Fills the request for its option number; asks the device unless a read
  // succeeded less than 20 s ago.
  bool Get(CameraAttributeRecord* request, const ReadFn& read);
  // Re-sends every cached value with the requested one replaced, unless the
  // request's keep flag is set.
  bool Set(const CameraAttributeRecord& request, const ReadFn& read, const WriteFn& write);

 private:
  CameraAttributeRecord* Find(uint32_t option);
  void ResetFixedMembers();

  uint32_t m_dwCacheTime = 0;
  bool m_bCacheStamped = false;  // a read is cached (a tick of 0 is a real one)
  uint32_t m_dwFlags = 0;
  CameraAttributeRecord m_records[kOptions];
};
