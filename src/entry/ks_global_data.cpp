/*
 * Keeps cached stream data in a linked list that starts at g_head, one entry per address, port and
 * user name. The methods that work on an entry come in pairs: the overload taking a core checks it
 * for null and passes on its ConnInfo(), and the other does the work under Lock().
 * PrepareStreamDataSlot is the one place that creates an entry, so stamping, invalidating and
 * finding cached data report failure until it has run for that key. RemoveData unlinks the entry
 * again.
 */
#include "entry/ks_global_data.h"

#include <cstring>
#include <string>

#include "core/kestrion_core.h"
#include "ipcamx/conn_info.h"
#include "platform/clock.h"
#include "platform/debug_output.h"

namespace {

// The list owns its entries, in creation order.
std::unique_ptr<KSGlobalDataItem> g_head;

// A connection's key, cut to the entry's fields the same way for storing and
// for comparing, so an over-long address still finds its own entry.
struct Key {
  std::string address;
  uint32_t port;
  std::string user;
};

Key KeyOf(const IPCamXConnInfo& info) {
  // One byte is kept for the terminator: an address of 300 characters is cut to 255 and a user
  // name to 63.
  constexpr size_t kAddress = sizeof(KSGlobalDataItem::address) - 1;
  constexpr size_t kUser = sizeof(KSGlobalDataItem::user) - 1;
  return Key{std::string(info.szIP, strnlen(info.szIP, kAddress)), info.wCmdPort,
             std::string(info.szUserName, strnlen(info.szUserName, kUser))};
}

// Both sides are shorter than the field, so strncmp reaches a terminator and the match is exact
// and case-sensitive, not a prefix match.
bool Matches(const KSGlobalDataItem& item, const Key& key) {
  return item.port == key.port &&
         std::strncmp(item.address, key.address.c_str(), sizeof(item.address)) == 0 &&
         std::strncmp(item.user, key.user.c_str(), sizeof(item.user)) == 0;
}

bool ValidSlot(int s) {
  return s >= 0 && s < KSGlobalDataItem::kSlots;
}

}  // namespace

std::recursive_mutex& CKSGlobalData::Lock() {
  // Built on first use, so the lock is ready even for code that runs during static initialization.
  static std::recursive_mutex lock;
  return lock;
}

KSGlobalDataItem* CKSGlobalData::FindEntry(const CKestrionCore* core) {
  return core == nullptr ? nullptr : FindEntry(core->ConnInfo());
}

KSGlobalDataItem* CKSGlobalData::FindEntry(const IPCamXConnInfo& info) {
  // This guard ends on return and protects only the search. The returned pointer stays valid only
  // while the caller holds the lock itself, which is why the methods below lock first and rely on
  // the mutex being recursive.
  std::lock_guard<std::recursive_mutex> guard(Lock());
  const Key key = KeyOf(info);
  for (KSGlobalDataItem* item = g_head.get(); item != nullptr; item = item->next.get()) {
    if (Matches(*item, key)) return item;
  }
  return nullptr;
}

int32_t CKSGlobalData::PrepareStreamDataSlot(const CKestrionCore* core, int s,
                                             KSStreamDataSlot** slot) {
  if (core == nullptr) {
    if (slot != nullptr) *slot = nullptr;
    return 0;
  }
  return PrepareStreamDataSlot(core->ConnInfo(), s, slot);
}

int32_t CKSGlobalData::PrepareStreamDataSlot(const IPCamXConnInfo& info, int s,
                                             KSStreamDataSlot** slot) {
  // Cleared before the first check, so a caller that gets 0 for a bad slot number also sees a null
  // slot.
  if (slot != nullptr) *slot = nullptr;
  if (!ValidSlot(s)) return 0;
  std::lock_guard<std::recursive_mutex> guard(Lock());
  KSGlobalDataItem* item = FindEntry(info);
  if (item == nullptr) {
    const Key key = KeyOf(info);
    auto created = std::make_unique<KSGlobalDataItem>();
    // The new entry's arrays start zeroed and the key is at least one byte shorter than each, so
    // the copied text stays terminated.
    std::memcpy(created->address, key.address.data(), key.address.size());
    created->port = key.port;
    std::memcpy(created->user, key.user.data(), key.user.size());
    // tail ends at the last empty next pointer, or at g_head itself for an empty list, so both
    // cases append the same way.
    std::unique_ptr<KSGlobalDataItem>* tail = &g_head;
    while (*tail) tail = &(*tail)->next;
    item = created.get();
    *tail = std::move(created);
  }
  // Only the data object goes; the stamp keeps its value. Any pointer to the old object, including
  // one this thread got from FindCachedStreamData, is dangling from here on.
  item->slot[s].data.reset();
  if (slot != nullptr) *slot = &item->slot[s];
  return 1;
}

int32_t CKSGlobalData::StampStreamData(const CKestrionCore* core, int s) {
  return core == nullptr ? 0 : StampStreamData(core->ConnInfo(), s);
}

int32_t CKSGlobalData::StampStreamData(const IPCamXConnInfo& info, int s) {
  if (!ValidSlot(s)) return 0;
  std::lock_guard<std::recursive_mutex> guard(Lock());
  KSGlobalDataItem* item = FindEntry(info);
  if (item == nullptr) return 0;
  item->slot[s].stamp = platform::TickCount();
  return 1;
}

bool CKSGlobalData::InvalidateStreamData(const CKestrionCore* core, int s) {
  return core != nullptr && InvalidateStreamData(core->ConnInfo(), s);
}

bool CKSGlobalData::InvalidateStreamData(const IPCamXConnInfo& info, int s) {
  if (!ValidSlot(s)) return false;
  std::lock_guard<std::recursive_mutex> guard(Lock());
  KSGlobalDataItem* item = FindEntry(info);
  if (item == nullptr) return false;
  // The data object stays in place; only its stamp says it is no longer current.
  item->slot[s].stamp = 0;
  return true;
}

CKSCachedStreamData CKSGlobalData::FindCachedStreamData(const CKestrionCore* core, int s) {
  if (core == nullptr) return CKSCachedStreamData();
  return FindCachedStreamData(core->ConnInfo(), s);
}

CKSCachedStreamData CKSGlobalData::FindCachedStreamData(const IPCamXConnInfo& info, int s) {
  if (!ValidSlot(s)) return CKSCachedStreamData();
  // A unique_lock because ownership moves into the result: the whole list stays locked until the
  // caller releases or destroys it. That must happen on this same thread, since a recursive mutex
  // belongs to the thread that locked it.
  std::unique_lock<std::recursive_mutex> lock(Lock());
  KSGlobalDataItem* item = FindEntry(info);
  if (item == nullptr) return CKSCachedStreamData();  // the lock goes with `lock`
  return CKSCachedStreamData(std::move(lock), item->slot[s].data.get());
}

int32_t CKSGlobalData::RemoveData(const CKestrionCore* core) {
  // With no core there is nothing to remove, which counts as success, just like a missing entry
  // below.
  if (core == nullptr) return 1;
  return RemoveData(core->ConnInfo());
}

int32_t CKSGlobalData::RemoveData(const IPCamXConnInfo& info) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  const Key key = KeyOf(info);
  // link points at the owning pointer rather than at the item, so the head and a middle entry are
  // unlinked by the same code.
  for (std::unique_ptr<KSGlobalDataItem>* link = &g_head; *link; link = &(*link)->next) {
    if (Matches(**link, key)) {
      // The entry is taken out first and its successor moved back into the link, so destroying it
      // does not take the rest of the list along. item is declared after guard and therefore dies
      // while the lock is still held.
      std::unique_ptr<KSGlobalDataItem> item = std::move(*link);
      *link = std::move(item->next);
      return 1;  // item and its data objects go here
    }
  }
  platform::DebugOutputW(
      ">>VARUvuzEzu<< CKSGlobalData::RemoveData failed (cannot find event list item)\n");
  return 1;
}

size_t CKSGlobalData::EntryCount() {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  size_t n = 0;
  // Walks the whole list under the lock, since no count is stored.
  for (const KSGlobalDataItem* item = g_head.get(); item != nullptr; item = item->next.get()) ++n;
  return n;
}
