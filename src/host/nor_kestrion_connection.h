// The connection interface of one connection and its command switch.
#pragma once

#include <cstdint>
#include <mutex>

#include "ipcamx/interfaces.h"

class CKestrionCore;
class CNorKestrionObject;

// Keeps no device state of its own: each call looks up the core or the worker thread through the
// root again, so it follows whatever the root holds at that moment.
class CNorKestrionConnection final
    : public ipcamx::TableDestructor<IIPCamXConnection, CNorKestrionConnection> {
 public:
  explicit CNorKestrionConnection(CNorKestrionObject* root) : m_pRoot(root) {}
  ~CNorKestrionConnection();
  CNorKestrionConnection(const CNorKestrionConnection&) = delete;
  CNorKestrionConnection& operator=(const CNorKestrionConnection&) = delete;

  bool Extend(int32_t command, void* data, int32_t) override;
  bool Disconnect(int32_t) override;
  bool GetIPCamInfo(DeviceCapability* out, int32_t) override;
  bool Connect(int32_t) override;
  bool GetChannelBlock(DeviceChannelBlock* out, int32_t) override;
  bool Reserved7(int32_t) override { return true; }
  bool KeepAlive(int32_t) override;
  bool Reserved9(int32_t, int32_t) override { return true; }
  // Uses the channel passed by the host, whereas the commands behind Extend use the core's own
  // camera index.
  bool GetIPCamAttrAdj(uint32_t* out, int32_t channel, int32_t) override;

  // The device's colour presence bits in the host's adjustable-attribute
  // bits.
  static uint32_t TranslateAttributeFlags(uint32_t presence);

 private:
  CKestrionCore* Core() const;
  // Expects a core that is not null; data may be null, and each command decides what that means.
  bool RunCommand(CKestrionCore* core, int32_t command, uint8_t* data);

  // Not owned, and may be null: the calls that use it test it first.
  CNorKestrionObject* m_pRoot = nullptr;
  std::mutex m_teardownLock;
};
