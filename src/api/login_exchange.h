// The login request itself: its own HTTP session, one POST of the login body
// with the resend an authentication challenge asks for, and the status,
// failed body or raw headers it brought back. Every owner of a login (a
// core, the stand-alone queries) drives it with its own state.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/http.h"
#include "platform/mutex.h"

// The owner's login state, by reference.
struct KSLoginHandles {
  std::unique_ptr<platform::HttpSession>& session;
  std::unique_ptr<platform::HttpRequest>& request;
  std::atomic<int32_t>& requestOpen;
  platform::RecursiveTimedMutex& sessionLock;
  platform::RecursiveTimedMutex& sendLock;
  std::mutex& requestGuard;  // hands the request pointer to an abort
  // Non-zero once the owner is released; read under requestGuard, which its
  // abort takes too, so no login starts after the abort looked.
  const std::atomic<int32_t>* released = nullptr;
  // Notified, under requestGuard, when the request ends; an abort may wait
  // on it for a login the recorder is already answering.
  std::condition_variable* requestEnded = nullptr;
};

// The credentials are wiped with the target.
struct KSLoginTarget {
  KSLoginTarget() = default;
  KSLoginTarget(const KSLoginTarget&) = delete;
  KSLoginTarget& operator=(const KSLoginTarget&) = delete;
  ~KSLoginTarget();
  std::wstring host;
  uint16_t port = 80;
  std::wstring user;
  std::wstring password;
  uint32_t timeoutMs = 0;
};

struct KSLoginReply {
  bool cancelled = false;  // the owner was released before the request went out
  bool sent = false;
  bool resend = false;  // the body went out a second time after a challenge
  uint32_t status = 0;
  std::string failedBody;  // status 300 or more: the answer, at most 4095 bytes
  std::wstring headers;    // status below 300: the raw response headers
};

// The login body every owner sends.
extern const char kLoginRequestBody[];

// Throws what the HTTP layer throws; inResend is true while the resend runs,
// so the caller can tell which send failed.
KSLoginReply SendLoginRequest(const KSLoginHandles& handles, const KSLoginTarget& target,
                              bool& inResend);

// After an exception: closes and discards the request and the session.
void AbandonLogin(const KSLoginHandles& handles);
