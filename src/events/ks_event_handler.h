// The process-wide event monitor: one event list item, and one event thread,
// per recorder, shared by every connection to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/mutex.h"

class CKestrionCore;
struct KSEventListItem;

class CKSEventHandler {
 public:
  static constexpr uint32_t kPauseMs = 2000;
  static constexpr uint32_t kStopWaitMs = 30000;
  static constexpr uint32_t kPollTimeoutMs = 45000;
  static constexpr uint32_t kForcedExitCode = 5555;

  // 1 when the core is served (added now or before), 0 when it is not
  // connected or is being released.
  static int32_t AddConnection(CKestrionCore* core);
  // The last core of a recorder stops its event thread.
  static void RemoveConnection(CKestrionCore* core);
  // Sends the current event states to the core's host; 1 or 0.
  static int32_t ForceCallback(CKestrionCore* core);
  // Sends the current I/O state to the core's host; 1 or 0.
  static int32_t ForceCallbackIO(CKestrionCore* core);

  // Recorders currently served.
  static size_t ItemCount();

 private:
  static platform::RecursiveTimedMutex& Lock();
  static std::shared_ptr<KSEventListItem> FindItem(const CKestrionCore& core);
  static int32_t CreateEventThread(const std::shared_ptr<KSEventListItem>& item);
  static int32_t DestroyEventThread(KSEventListItem& item,
                                    std::unique_lock<std::recursive_mutex>& itemGuard);
  static uint32_t EventThread(std::shared_ptr<KSEventListItem> item);
};
