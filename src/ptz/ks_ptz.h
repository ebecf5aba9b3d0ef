// PTZ controller of one connection: a queue of 16 actions that the host
// fills without waiting and a worker thread that sends them one by one on
// an HTTP session of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/thread.h"

struct PTZAction;

class CKSPTZ {
 public:
  static constexpr int32_t kQueueSize = 16;
  static constexpr uint32_t kPacingMs = 25;
  static constexpr size_t kAnswerBufferSize = 5120;
  static constexpr uint32_t kDestructorWaitMs = 45000;

  CKSPTZ();
  virtual ~CKSPTZ();
  CKSPTZ(const CKSPTZ&) = delete;
  CKSPTZ& operator=(const CKSPTZ&) = delete;

  bool Init(const std::wstring& host, const std::wstring& userName, const std::wstring& password,
            uint16_t port, uint32_t ptzParameter);
  // Header values of the requests that follow.
  void SetToken(const std::wstring& csrfToken, const std::wstring& cookie);
  // Queues one host action for the recorder's channel channelKey.
  bool PTZAction(const struct PTZAction* action, const std::string& channelKey);
  // Refuses new actions and ends the worker; a drain in progress still sends
  // what it holds. True when no worker is left running.
  bool Stop(uint32_t timeoutMs);
  // Refuses new actions, drops the queued ones and cuts the request in
  // flight, all at once (a release); the Stop that follows only joins.
  void Abort();
  bool Initialised() const;

  // The request body for one action; empty for codes without a command.
  // previousAction picks the direction a stop names.
  // The log line of one recorder answer.
  static std::string AnswerLogLine(uint32_t status, std::string_view answer);

  static std::string BuildBody(int32_t action, uint32_t parameter, int32_t previousAction,
                               const std::string& channelKey);

  // Everything the worker touches lives here, shared with the worker thread,
  // so a worker that outlives every wait never reads freed members.
  struct State;

 private:
  bool EnsureWorker();

  std::shared_ptr<State> state_;
  std::mutex workerLock_;  // guards worker_'s creation and stopped_
  bool stopped_ = false;
  std::unique_ptr<platform::Thread> worker_;
};
