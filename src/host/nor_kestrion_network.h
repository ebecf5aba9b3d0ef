// The network interface of one connection: every operation answers true.
#pragma once

#include <cstdint>

#include "ipcamx/interfaces.h"

// Declares a network object whose operations have no effect on the connection. Its only state is a
// borrowed pointer to the root, which owns this object, so the pointer must not be deleted through
// Root().
class CNorKestrionObject;

class CNorKestrionNetwork final
    : public ipcamx::TableDestructor<IIPCamXNetwork, CNorKestrionNetwork> {
 public:
  explicit CNorKestrionNetwork(CNorKestrionObject* root) : m_pRoot(root) {}
  CNorKestrionNetwork(const CNorKestrionNetwork&) = delete;
  CNorKestrionNetwork& operator=(const CNorKestrionNetwork&) = delete;

  bool Extend(int32_t, void*, int32_t) override;
  bool Reserved3(int32_t, int32_t, int32_t) override;
  bool Reserved4(IgnoredArgs280) override;
  bool Reserved5(int32_t, int32_t, int32_t) override;

  CNorKestrionObject* Root() const { return m_pRoot; }

 private:
  CNorKestrionObject* m_pRoot = nullptr;
};
