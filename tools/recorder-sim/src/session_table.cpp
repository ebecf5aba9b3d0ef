/*
 * Keeps login sessions in one map by token and the reasons of ended ones in a second, bounded map.
 * No timer runs: Create, Check, Expire, Drop and the live queries first sweep out overdue
 * sessions, so a lapse takes effect at the next such call. Heartbeat and Logout act on the token
 * without a sweep. One mutex guards the maps, limits and random generator, and the Locked helpers
 * expect it to be held.
 */
#include "session_table.h"

#include <cstdio>

namespace sim {
namespace {
// When session 1025 ends, the oldest reason is dropped and its token then checks as kUnknown.
constexpr size_t kEndedKept = 1024;

// The value of cookie name in a Cookie header ("a=1; session=xyz").
std::string CookieValue(const std::string& header, const std::string& name) {
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string part = header.substr(pos, end - pos);
    // A blank part, as after a trailing semicolon, gives npos here, and substr would throw on
    // that.
    const size_t first = part.find_first_not_of(' ');
    part = first == std::string::npos ? std::string() : part.substr(first);
    // The size test keeps part[name.size()] in range, and the equals sign keeps "sessionid=1" from
    // matching "session".
    if (part.size() > name.size() && part.compare(0, name.size(), name) == 0 &&
        part[name.size()] == '=') {
      std::string value = part.substr(name.size() + 1);
      while (!value.empty() && value.back() == ' ') value.pop_back();
      return value;
    }
    pos = end + 1;
  }
  return {};
}
}  // namespace

const char* SessionStatusCode(SessionTable::Status status) {
  switch (status) {
    case SessionTable::Status::kLive:
      return "success";
    case SessionTable::Status::kExpired:
      return "token_expired";
    case SessionTable::Status::kNoHeartbeat:
      return "no_heartbeat";
    case SessionTable::Status::kMissing:
    case SessionTable::Status::kUnknown:
    case SessionTable::Status::kLoggedOut:
      break;
  }
  return "logout";
}

SessionTable::SessionTable(SessionClock clock, std::chrono::milliseconds timeout, int limit)
    : clock_(std::move(clock)), timeout_(timeout), limit_(limit), random_(std::random_device{}()) {}

std::chrono::steady_clock::time_point SessionTable::Now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

// Two digits per byte, so 16 bytes give 32 characters. It advances random_, so the caller must
// hold mutex_.
std::string SessionTable::RandomHex(size_t bytes) {
  std::string out;
  char buf[3];
  for (size_t i = 0; i < bytes; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>(random_() & 0xFF));
    out += buf;
  }
  return out;
}

// Invalidates it. The reason is stored first because the key is read from the live entry.
void SessionTable::EndLocked(Sessions::iterator it, Status why) {
  ended_[it->first] = why;
  endedOrder_.push_back(it->first);
  while (endedOrder_.size() > kEndedKept) {
    ended_.erase(endedOrder_.front());
    endedOrder_.pop_front();
  }
  live_.erase(it);
}

void SessionTable::LapseLocked() {
  const auto now = Now();
  for (auto it = live_.begin(); it != live_.end();) {
    // Taken before EndLocked erases the entry; the other iterators of a map stay valid.
    auto next = std::next(it);
    // A beat exactly timeout_ old still counts as live.
    if (now - it->second.lastBeat > timeout_) EndLocked(it, Status::kNoHeartbeat);
    it = next;
  }
}

std::optional<SessionTable::Issued> SessionTable::Create() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Sweeping first frees the places of overdue sessions before the limit is tested.
  LapseLocked();
  if (static_cast<int>(live_.size()) >= limit_) return std::nullopt;
  Issued issued{RandomHex(16), std::string()};
  const std::string id = RandomHex(16);
  issued.cookie = std::string(kSessionCookieName) + "=" + id;
  live_[issued.token] = Session{id, Now()};
  return issued;
}

// Does not renew the session; only Heartbeat moves lastBeat. A live token with another session's
// cookie is kUnknown, while an ended token gives its reason whatever the cookie holds.
SessionTable::Status SessionTable::Check(const std::string& token,
                                         const std::string& cookieHeader) {
  std::lock_guard<std::mutex> lock(mutex_);
  LapseLocked();
  const std::string cookie = CookieValue(cookieHeader, kSessionCookieName);
  if (token.empty() || cookie.empty()) return Status::kMissing;
  auto it = live_.find(token);
  if (it != live_.end()) return it->second.cookieId == cookie ? Status::kLive : Status::kUnknown;
  auto ended = ended_.find(token);
  return ended == ended_.end() ? Status::kUnknown : ended->second;
}

bool SessionTable::Heartbeat(const std::string& token) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = live_.find(token);
  if (it == live_.end()) return false;
  it->second.lastBeat = Now();
  return true;
}

bool SessionTable::Logout(const std::string& token) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = live_.find(token);
  if (it == live_.end()) return false;
  EndLocked(it, Status::kLoggedOut);
  return true;
}

int SessionTable::Expire(const std::string& token) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Sessions already overdue keep the reason kNoHeartbeat and are not counted in the result.
  LapseLocked();
  int n = 0;
  for (auto it = live_.begin(); it != live_.end();) {
    auto next = std::next(it);
    if (token.empty() || it->first == token) {
      EndLocked(it, Status::kExpired);
      ++n;
    }
    it = next;
  }
  return n;
}

// Records no reason, so a dropped token later checks as kUnknown, not kExpired.
int SessionTable::Drop(const std::string& token) {
  std::lock_guard<std::mutex> lock(mutex_);
  LapseLocked();
  int n = 0;
  for (auto it = live_.begin(); it != live_.end();) {
    if (token.empty() || it->first == token) {
      it = live_.erase(it);
      ++n;
    } else {
      ++it;
    }
  }
  return n;
}

int SessionTable::LiveCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  LapseLocked();
  return static_cast<int>(live_.size());
}

std::vector<std::string> SessionTable::LiveTokens() {
  std::lock_guard<std::mutex> lock(mutex_);
  LapseLocked();
  std::vector<std::string> out;
  for (const auto& [token, s] : live_) out.push_back(token);
  return out;
}

// Applies to existing sessions too, from the next sweep on.
void SessionTable::SetTimeout(std::chrono::milliseconds timeout) {
  std::lock_guard<std::mutex> lock(mutex_);
  timeout_ = timeout;
}

// A lower limit ends no session; it only makes Create refuse until enough have gone.
void SessionTable::SetLimit(int limit) {
  std::lock_guard<std::mutex> lock(mutex_);
  limit_ = limit;
}

}  // namespace sim
