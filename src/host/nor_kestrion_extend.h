// The connection's plain extension interface.
#pragma once

#include <cstdint>

#include "ipcamx/interfaces.h"

// Answers the connection's extension calls and keeps a plain back pointer to the root object. The
// root owns this object through a unique_ptr, so the pointer is borrowed and must not be deleted
// here.
class CNorKestrionObject;

class CNorKestrionExtend final : public ipcamx::TableDestructor<IIPCamXExtend, CNorKestrionExtend> {
 public:
  explicit CNorKestrionExtend(CNorKestrionObject* root) : m_pRoot(root) {}
  CNorKestrionExtend(const CNorKestrionExtend&) = delete;
  CNorKestrionExtend& operator=(const CNorKestrionExtend&) = delete;

  bool Extend(int32_t, void*, int32_t) override;

  CNorKestrionObject* Root() const { return m_pRoot; }

 private:
  CNorKestrionObject* m_pRoot = nullptr;
};
