// The alarm I/O interface of one connection.
#pragma once

#include <cstdint>

#include "ipcamx/interfaces.h"

// Declares the alarm I/O object that the host reaches through the connection's root. It holds no
// I/O state of its own: calls go through the borrowed root pointer to the core, and the remaining
// table entries simply answer true.
class CKestrionCore;
class CNorKestrionObject;

class CNorKestrionIO final : public ipcamx::TableDestructor<IIPCamXIOCtrl, CNorKestrionIO> {
 public:
  // Highest output pin number accepted, not a count: SetOutputPinValue compares with it
  // inclusively.
  static constexpr int32_t kMaxOutputPin = 3;

  explicit CNorKestrionIO(CNorKestrionObject* root) : m_pRoot(root) {}
  CNorKestrionIO(const CNorKestrionIO&) = delete;
  CNorKestrionIO& operator=(const CNorKestrionIO&) = delete;

  bool Extend(int32_t, void*, int32_t) override { return true; }
  bool GetEnabled(uint8_t bInput, uint32_t* mask, uint32_t* out, int32_t, int32_t) override;
  bool SetEnabled(uint8_t bInput, uint32_t pin_bitmask, uint32_t enable_bitmask, int32_t,
                  int32_t) override;
  bool Reserved5(int32_t, int32_t, int32_t, int32_t) override { return true; }
  bool ReportIOState(int32_t, int32_t) override;
  bool SetOutputPinValue(int32_t pin, int32_t value, int32_t, int32_t) override;
  bool GetIOInfo(IOInfo* out, int32_t, int32_t) override;
  bool Reserved9(int32_t, int32_t, int32_t) override { return true; }
  bool Reserved10(int32_t, int32_t, int32_t, int32_t) override { return true; }

 private:
  CKestrionCore* Core() const;

  // Borrowed from the root, which owns this object; Core() answers null when it is null.
  CNorKestrionObject* m_pRoot = nullptr;
};
