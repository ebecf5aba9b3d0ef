// The account interface of one connection: every operation answers true.
#pragma once

#include <cstdint>

#include "ipcamx/interfaces.h"

class CNorKestrionObject;

// Holds no state beyond the pointer to its root, which it neither checks nor deletes.
class CNorKestrionAccount final
    : public ipcamx::TableDestructor<IIPCamXAccount, CNorKestrionAccount> {
 public:
  explicit CNorKestrionAccount(CNorKestrionObject* root) : m_pRoot(root) {}
  CNorKestrionAccount(const CNorKestrionAccount&) = delete;
  CNorKestrionAccount& operator=(const CNorKestrionAccount&) = delete;

  bool Extend(int32_t, void*, int32_t) override;
  bool Reserved3(IgnoredArgs276) override;
  bool Reserved4(int32_t, int32_t) override;
  bool Reserved5(int32_t, int32_t, int32_t) override;

  // Returns the pointer given at construction, so it is null if null was passed there.
  CNorKestrionObject* Root() const { return m_pRoot; }

 private:
  CNorKestrionObject* m_pRoot = nullptr;
};
