#pragma once

// Login sessions: a CSRF token and a session cookie per login, a lapse when no heartbeat
// came for the configured time, a limit on live sessions, and the reason a session ended.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "recorder_sim/recorder_sim.h"

namespace sim {

inline constexpr char kSessionCookieName[] = "session";

class SessionTable {
 public:
  enum class Status { kLive, kMissing, kUnknown, kLoggedOut, kExpired, kNoHeartbeat };

  struct Issued {
    std::string token;
    std::string cookie;  // "session=<id>"
  };

  SessionTable(SessionClock clock, std::chrono::milliseconds timeout, int limit);

  std::optional<Issued> Create();  // nullopt at the session limit
  // token: the X-csrftoken header; cookieHeader: the Cookie header (may hold several).
  Status Check(const std::string& token, const std::string& cookieHeader);
  bool Heartbeat(const std::string& token);
  bool Logout(const std::string& token);
  int Expire(const std::string& token);  // empty: all
  int Drop(const std::string& token);    // forgets them, as after a restart
  int LiveCount();
  std::vector<std::string> LiveTokens();
  void SetTimeout(std::chrono::milliseconds timeout);
  void SetLimit(int limit);

 private:
  struct Session {
    std::string cookieId;
    std::chrono::steady_clock::time_point lastBeat;
  };
  using Sessions = std::map<std::string, Session>;

  std::chrono::steady_clock::time_point Now() const;
  void LapseLocked();
  void EndLocked(Sessions::iterator it, Status why);
  std::string RandomHex(size_t bytes);

  SessionClock clock_;
  std::mutex mutex_;
  std::chrono::milliseconds timeout_;
  int limit_;
  Sessions live_;  // by token
  std::map<std::string, Status> ended_;
  std::deque<std::string> endedOrder_;
  std::mt19937_64 random_;
};

// The "error_code" text that names a status in an API answer; the relogin looks for it.
const char* SessionStatusCode(SessionTable::Status status);

}  // namespace sim
