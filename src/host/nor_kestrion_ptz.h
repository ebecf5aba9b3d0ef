// The PTZ interface of one connection.
#pragma once

#include <cstdint>

#include "ipcamx/interfaces.h"

// Declares the PTZ object that the host reaches through the connection's root. Information and
// commands go through the borrowed root pointer to the core, while the remaining table entries
// give fixed answers.
class CKestrionCore;
class CNorKestrionObject;

class CNorKestrionPTZ final : public ipcamx::TableDestructor<IIPCamXPTZ, CNorKestrionPTZ> {
 public:
  // PTZCommand refuses an action record that comes with any other kind.
  static constexpr int32_t kActionKind = 3;

  explicit CNorKestrionPTZ(CNorKestrionObject* root) : m_pRoot(root) {}
  CNorKestrionPTZ(const CNorKestrionPTZ&) = delete;
  CNorKestrionPTZ& operator=(const CNorKestrionPTZ&) = delete;

  // Answers false because m_byExtension stays 0; Reserved4 and Reserved8 depend on the same byte.
  bool Extend(int32_t, void*, int32_t) override { return m_byExtension != 0; }
  bool GetPTZInfo(PTZInfo* out, int32_t nIndex, int32_t) override;
  bool Reserved4(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                 int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                 int32_t) override {
    return m_byExtension != 0;
  }
  bool PTZCommand(int32_t, const PTZAction* action, int32_t kind, int32_t) override;
  bool Reserved6(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) override {
    return true;
  }
  bool Reserved7(int32_t, int32_t, int32_t, int32_t) override { return true; }
  bool Reserved8(int32_t, int32_t, int32_t) override { return m_byExtension != 0; }
  bool Reserved9(int32_t, int32_t, int32_t, int32_t) override { return true; }
  bool GetPTZPresetName(int32_t presetIndex, char* out, int32_t nIndex, int32_t) override;

 private:
  CKestrionCore* Core() const;

  // Borrowed: the root owns this object and outlives it.
  CNorKestrionObject* m_pRoot = nullptr;
  uint8_t m_byExtension = 0;  // never set
};
