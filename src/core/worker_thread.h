// The core's "main message thread": a thread with its own message queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/event.h"
#include "platform/message_queue.h"
#include "platform/thread.h"

// kMsgFirst and kMsgLast are the bounds WaitMessage hands to the queue, so a new message needs a
// value between them.
enum WorkerMessage : uint32_t {
  kMsgFirst = 0x0C00,
  kMsgConnect = 0x0C02,
  kMsgReserved4 = 0x0C04,
  kMsgReserved6 = 0x0C06,
  kMsgStopStreams = 0x0C08,
  kMsgKeepAlive = 0x0C09,
  kMsgQuit = 0x0C91,
  kMsgLast = 0x0D00,
};

// Pairs a queue with the thread that reads it. The two are not linked here: the procedure given to
// Start has to call WaitMessage itself and act on kMsgQuit.
class CKSWorkerThread {
 public:
  bool Start(std::function<uint32_t()> procedure) { return thread_.Start(std::move(procedure)); }
  void Post(uint32_t message) { queue_.Post(message); }
  bool WaitMessage(platform::Message& out) {
    return queue_.Wait(kMsgFirst, kMsgLast, out, platform::kInfinite);
  }
  platform::JoinResult Join(uint32_t timeoutMs) { return thread_.Join(timeoutMs); }
  bool Terminate(uint32_t exitCode) { return thread_.Terminate(exitCode); }
  bool Running() const { return thread_.Running(); }
  uint32_t ExitCode() const { return thread_.ExitCode(); }
  uint32_t Id() const { return thread_.Id(); }

 private:
  // Declared before thread_ so that it is destroyed after it.
  platform::MessageQueue queue_;
  platform::Thread thread_;
};
