/*
 * Shares one event item and one event thread among the connections that have the same address,
 * command port and user name. The first connection creates the item and starts the thread; later
 * ones join the tail of its core list, whose head supplies the session the thread polls with. When
 * the last one leaves, the item is unlinked and its thread stopped. The handler lock guards the
 * item list and is taken before an item's lock; a separate stop lock guards the HTTP client, so a
 * poll can be aborted while it is in flight.
 */
#include "events/ks_event_handler.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/kestrion_core.h"
#include "events/event_list_item.h"
#include "platform/debug_output.h"
#include "platform/thread.h"

namespace {

// The same limits cut both the stored text and the text compared with it: a user name of 70
// characters is stored as its first 63 and still matches itself in FindItem.
constexpr size_t kAddressChars = 255;
constexpr size_t kUserChars = 63;

// The callers hold the handler lock; nothing here takes it.
std::vector<std::shared_ptr<KSEventListItem>>& Items() {
  static std::vector<std::shared_ptr<KSEventListItem>> items;
  return items;
}

// strnlen stops at the field's size, so a field filled to its last byte without a terminating zero
// is not read past its end.
std::string FieldText(const char* field, size_t size, size_t keep) {
  return std::string(field, std::min(strnlen(field, size), keep));
}

unsigned CoreNumber(const void* core) {
  return static_cast<unsigned>(reinterpret_cast<uintptr_t>(core));
}

// Takes the stop lock, not the item lock, and aborts without setting the stop flag, so the thread
// goes on to further passes.
void AbortPoll(KSEventListItem& item) {
  std::lock_guard<std::recursive_mutex> stopGuard(item.m_stopLock);
  if (item.m_pHttpClient) item.m_pHttpClient->AbortRequest();
}

}  // namespace

// Timed so that the event thread can wait for it in slices and look at its stop flag in between.
platform::RecursiveTimedMutex& CKSEventHandler::Lock() {
  static platform::RecursiveTimedMutex lock;
  return lock;
}

size_t CKSEventHandler::ItemCount() {
  std::lock_guard<platform::RecursiveTimedMutex> guard(Lock());
  return Items().size();
}

// The caller must hold the handler lock. The returned pointer keeps the item alive even after it
// is unlinked from the list.
std::shared_ptr<KSEventListItem> CKSEventHandler::FindItem(const CKestrionCore& core) {
  const IPCamXConnInfo& info = core.ConnInfo();
  const std::string address = FieldText(info.szIP, sizeof(info.szIP), kAddressChars);
  const std::string user = FieldText(info.szUserName, sizeof(info.szUserName), kUserChars);
  for (const auto& item : Items()) {
    if (item->m_strAddress == address && item->m_nPort == static_cast<int32_t>(info.wCmdPort) &&
        item->m_strUserName == user) {
      return item;
    }
  }
  return nullptr;
}

int32_t CKSEventHandler::AddConnection(CKestrionCore* core) {
  if (core == nullptr) return 0;
  std::lock_guard<platform::RecursiveTimedMutex> guard(Lock());
  if (!core->Connected() || core->Releasing()) {
    platform::DebugOutputW(platform::Format(
        ">>VARUvuzEzu<< CKSEventHandler::AddConnection m_bConnect=FALSE || m_bReleaseCore return "
        "======= pCore (%x)\n",
        CoreNumber(core)));
    return 0;
  }

  if (std::shared_ptr<KSEventListItem> item = FindItem(*core)) {
    std::lock_guard<std::recursive_mutex> itemGuard(item->m_itemLock);
    if (std::find(item->coreList.begin(), item->coreList.end(), core) != item->coreList.end()) {
      platform::DebugOutputW(
          ">>VARUvuzEzu<< CKSEventHandler::AddConnection (core already exist)\n");
      return 1;
    }
    // The array is null once the event thread has ended; the new connection then keeps its own
    // states.
    if (item->m_pCameraState) {
      std::lock_guard<std::recursive_mutex> stateGuard(core->EventStateLock());
      core->EventState() = *item->m_pCameraState;
    }
    item->coreList.push_back(core);
    platform::DebugOutputW(platform::Format(
        ">>VARUvuzEzu<< CKSEventHandler::AddConnection coreList Add Tail token(%s)\n",
        core->ProfileToken()));
    return 1;
  }

  auto item = std::make_shared<KSEventListItem>();
  const IPCamXConnInfo& info = core->ConnInfo();
  item->m_strAddress = FieldText(info.szIP, sizeof(info.szIP), kAddressChars);
  item->m_nPort = static_cast<int32_t>(info.wCmdPort);
  item->m_strUserName = FieldText(info.szUserName, sizeof(info.szUserName), kUserChars);
  item->m_strPassword = FieldText(info.szPassword, sizeof(info.szPassword), kUserChars);
  {
    std::lock_guard<std::recursive_mutex> itemGuard(item->m_itemLock);
    item->coreList.push_back(core);
    // Both arrays must exist before the thread starts, since a pass that finds either one null
    // ends the loop. They start zeroed, which the event thread's check for a zero tail relies on.
    item->m_pCameraState = std::make_unique<KSCameraStateArray>();
    item->m_pInputState = std::make_unique<KSInputStateArray>();
  }
  Items().push_back(item);
  if (!item->m_pThread) CreateEventThread(item);
  platform::DebugOutputW(platform::Format(
      ">>VARUvuzEzu<< CKSEventHandler::AddConnection do CreateEventThread token(%s)\n",
      core->ProfileToken()));
  return 1;
}

int32_t CKSEventHandler::CreateEventThread(const std::shared_ptr<KSEventListItem>& item) {
  // Cleared before the start, because the new thread leaves its loop as soon as it sees the flag
  // set.
  item->m_bStop = 0;
  auto thread = std::make_unique<platform::Thread>();
  // The thread holds the item while it runs, so an item whose thread outlives
  // the stop bound is never freed under it.
  std::shared_ptr<KSEventListItem> held = item;
  if (!thread->Start([held]() mutable {
        platform::NameCurrentThread("ks-event");
        return EventThread(std::move(held));
      })) {
    return 0;
  }
  item->m_pThread = std::move(thread);
  return 1;
}

// Stops the thread and waits at most kStopWaitMs for it. The item lock is dropped before the wait
// because the thread needs it to finish its pass and to free the state arrays. Only a timeout
// returns 0.
int32_t CKSEventHandler::DestroyEventThread(KSEventListItem& item,
                                            std::unique_lock<std::recursive_mutex>& itemGuard) {
  {
    // The thread stores its client under this same lock. A client stored earlier is shut down
    // here; one stored later is never polled with, as the loop checks the stop flag first.
    std::lock_guard<std::recursive_mutex> stopGuard(item.m_stopLock);
    item.m_bStop = 1;
    item.m_stopEvent.Set();
    // Aborts the poll in flight, and a request begun after this fails at once.
    if (item.m_pHttpClient) item.m_pHttpClient->Shutdown();
  }
  if (!item.m_pThread) return 1;
  if (itemGuard.owns_lock()) itemGuard.unlock();
  // Happens when a host callback running on the event thread removes the recorder's last
  // connection.
  if (item.m_pThread->Id() == platform::CurrentThreadId()) {
    // The thread cannot wait for itself: it sees the stop flag when it
    // unwinds, and holds the item until then.
    item.m_pThread.reset();
    return 1;
  }
  platform::DebugOutputW(">>NorKSIpcam<< B4 CKSEventHandler::DestroyEventThread\n");
  const platform::JoinResult result = item.m_pThread->Join(kStopWaitMs);
  platform::DebugOutputW(">>NorKSIpcam<< AF CKSEventHandler::DestroyEventThread\n");
  switch (result) {
    case platform::JoinResult::kEnded:
      item.m_pThread.reset();
      return 1;
    case platform::JoinResult::kTimedOut:
      platform::DebugOutputW(
          ">>NorKSIpcam<< CKSEventHandler:: deadlock - Orin terminate event thread\n");
      // Where a thread cannot be ended by force it is left to finish on its
      // own; it keeps the item alive until then.
      item.m_pThread->Terminate(kForcedExitCode);
      item.m_pThread.reset();
      return 0;
    case platform::JoinResult::kFailed:
      break;
  }
  return 1;
}

void CKSEventHandler::RemoveConnection(CKestrionCore* core) {
  if (core == nullptr) return;
  std::unique_lock<platform::RecursiveTimedMutex> guard(Lock());
  std::shared_ptr<KSEventListItem> item = FindItem(*core);
  if (!item) {
    platform::DebugOutputW(
        ">>VARUvuzEzu<< CKSEventHandler::RemoveConnection failed (cannot find event list item)\n");
    return;
  }
  std::unique_lock<std::recursive_mutex> itemGuard(item->m_itemLock);
  auto found = std::find(item->coreList.begin(), item->coreList.end(), core);
  if (found == item->coreList.end()) {
    itemGuard.unlock();
    platform::DebugOutputW(">>VARUvuzEzu<< CKSEventHandler::RemoveConnection (core not exist)\n");
    return;
  }
  // Worked out before the erase, which invalidates the iterator.
  const bool eventCore = found == item->coreList.begin();
  item->coreList.erase(found);
  if (eventCore) {
    platform::DebugOutputW(
        ">>VARUvuzEzu<< CKSEventHandler::RemoveConnection (change event core)\n");
    // The poll in flight uses the departed connection's session. Once it fails, the next pass
    // pauses, resets the cursor and takes the token and cookie of the new head.
    AbortPoll(*item);
  }
  if (!item->coreList.empty()) return;

  auto& items = Items();
  auto position = std::find(items.begin(), items.end(), item);
  if (position == items.end()) {
    itemGuard.unlock();
    platform::DebugOutputW(
        ">>VARUvuzEzu<< CKSEventHandler::RemoveConnection error (pItem not found)\n");
    return;
  }
  // Unlinked first, and waited for without the handler lock: the thread may
  // be inside a host callback that calls into another connection.
  items.erase(position);
  guard.unlock();
  // The local shared pointer keeps the item alive through the wait, now that the list no longer
  // holds it.
  DestroyEventThread(*item, itemGuard);
}
