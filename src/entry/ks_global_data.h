// Process-wide data shared by every connection to one recorder: one entry per
// recorder address, command port and user name, each with two cached
// stream-data slots (0 main, 1 sub), all under one recursive lock.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

class CKestrionCore;
struct IPCamXConnInfo;

// What a slot caches; the stream-configuration cache derives its object from
// this.
class CKSStreamData {
 public:
  virtual ~CKSStreamData() = default;
};

struct KSStreamDataSlot {
  uint32_t stamp = 0;  // tick count of the last read, 0 for none
  std::unique_ptr<CKSStreamData> data;
};

struct KSGlobalDataItem {
  static constexpr int kSlots = 2;

  char address[256] = {};
  uint32_t port = 0;
  char user[64] = {};
  KSStreamDataSlot slot[kSlots];
  std::unique_ptr<KSGlobalDataItem> next;
};

// The data object handed out by FindCachedStreamData together with the lock
// it must be used under. Holds the lock exactly when the entry existed, so a
// caller can tell whether it has something to release even when the slot is
// empty; the destructor releases it.
class CKSCachedStreamData {
 public:
  CKSCachedStreamData() = default;
  CKSCachedStreamData(CKSCachedStreamData&&) noexcept = default;
  CKSCachedStreamData& operator=(CKSCachedStreamData&&) noexcept = default;

  CKSStreamData* Data() const { return data_; }
  bool HoldsLock() const { return lock_.owns_lock(); }
  void Release() {
    data_ = nullptr;
    if (lock_.owns_lock()) lock_.unlock();
  }

 private:
  friend class CKSGlobalData;
  CKSCachedStreamData(std::unique_lock<std::recursive_mutex> lock, CKSStreamData* data)
      : lock_(std::move(lock)), data_(data) {}

  std::unique_lock<std::recursive_mutex> lock_;
  CKSStreamData* data_ = nullptr;
};

class CKSGlobalData {
 public:
  // The process-wide lock; a thread holding it may take it again.
  static std::recursive_mutex& Lock();

  // The entry of the core's key, or null; the caller holds the lock.
  static KSGlobalDataItem* FindEntry(const CKestrionCore* core);
  static KSGlobalDataItem* FindEntry(const IPCamXConnInfo& key);

  // Finds or creates the entry, frees slot s's data object and hands out the
  // slot, which the caller writes only under the lock. Returns 1.
  static int32_t PrepareStreamDataSlot(const CKestrionCore* core, int s, KSStreamDataSlot** slot);
  static int32_t PrepareStreamDataSlot(const IPCamXConnInfo& key, int s, KSStreamDataSlot** slot);

  // Slot s's stamp becomes now: 1, or 0 when there is no entry.
  static int32_t StampStreamData(const CKestrionCore* core, int s);
  static int32_t StampStreamData(const IPCamXConnInfo& key, int s);

  // Slot s's stamp becomes 0: true, or false when there is no entry.
  static bool InvalidateStreamData(const CKestrionCore* core, int s);
  static bool InvalidateStreamData(const IPCamXConnInfo& key, int s);

  // Slot s's data object (possibly null) with the lock held while the entry
  // exists; without an entry, null and the lock released.
  static CKSCachedStreamData FindCachedStreamData(const CKestrionCore* core, int s);
  static CKSCachedStreamData FindCachedStreamData(const IPCamXConnInfo& key, int s);

  // Unlinks and frees the key's entry with both data objects. Returns 1.
  static int32_t RemoveData(const CKestrionCore* core);
  static int32_t RemoveData(const IPCamXConnInfo& key);

  // Number of entries (for tests and diagnostics).
  static size_t EntryCount();
};
