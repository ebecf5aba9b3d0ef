// The motion detection interface of one connection.
#pragma once

#include <cstdint>

#include "host/motion_region.h"
#include "ipcamx/interfaces.h"

// Declares the motion object that the host reaches through the connection's root. Besides the
// borrowed root pointer it keeps two region buffers, one for reads and one for writes, as members
// that successive calls reuse.
class CKestrionCore;
class CNorKestrionObject;

class CNorKestrionMotion final : public ipcamx::TableDestructor<IIPCamXMotion, CNorKestrionMotion> {
 public:
  explicit CNorKestrionMotion(CNorKestrionObject* root) : m_pRoot(root) {}
  CNorKestrionMotion(const CNorKestrionMotion&) = delete;
  CNorKestrionMotion& operator=(const CNorKestrionMotion&) = delete;

  bool Extend(int32_t, void*, int32_t) override { return true; }
  bool GetMotionInfo(MotionInfo* out, int32_t, int32_t) override;
  bool SetMotionInfo(const MotionInfo* info, int32_t, int32_t) override;
  bool Reserved5(int32_t, int32_t, int32_t) override { return true; }

 private:
  CKestrionCore* Core() const;

  CNorKestrionObject* m_pRoot = nullptr;
  // Scratch regions; concurrent motion calls on one connection are not
  // serialised.
  uint8_t m_byReadRegion[kMotionRegionCells] = {};
  // Filled completely from the read region when detection is switched off, so no cells of an
  // earlier write are sent.
  uint8_t m_byWriteRegion[kMotionRegionCells] = {};
};
