/*
 * Words the reason for a failed connect, a stream without frames or a refusal, and adds the
 * plug-in's log lines that support it. ExplainConnectFailure tries its evidence in a fixed order
 * and stops at the first that fits: a missing outcome, two particular outcomes, a failed login's
 * HTTP answer found in the log, a log marker, then the port's answer and the time waited.
 * PickLines chooses the quoted lines for all three cases, and FormatReason makes the printed text.
 * Much of this matches the wording of log lines, so a changed wording there changes the reason
 * given here.
 */
#include "failure_reason.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

// Rounds to the nearest tenth and drops a zero tenth: 8249 ms gives 82 tenths, "8.2 s", and 15000
// ms gives "15 s".
std::string Seconds(uint32_t ms) {
  const uint32_t tenths = (ms + 50) / 100;
  return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "") +
         " s";
}

const char* StatusPhrase(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "";
  }
}

// 404 gives "404 (Not Found)"; a status without a phrase, such as 418, gives the number alone.
std::string StatusText(int status) {
  const std::string phrase = StatusPhrase(status);
  return std::to_string(status) + (phrase.empty() ? "" : " (" + phrase + ")");
}

// The status and body of the plug-in's "Login failed http" line, if any.
struct LoginAnswer {
  int status = 0;
  std::string body;
};

// Searches from the newest line back, so the last attempt counts; a matching line without "code("
// is passed over for an older one. A line with "code(404) response(<html>)" gives status 404 and
// body "<html>".
std::optional<LoginAnswer> FailedLogin(const std::vector<std::string>& log) {
  for (auto line = log.rbegin(); line != log.rend(); ++line) {
    if (!Contains(*line, "Login failed http") &&
        !Contains(*line, "Login force retry failed http")) {
      continue;
    }
    const size_t code = line->find("code(");
    if (code == std::string::npos) continue;
    LoginAnswer answer;
    answer.status = std::atoi(line->c_str() + code + 5);
    const size_t body = line->find("response(", code);
    if (body != std::string::npos) {
      answer.body = line->substr(body + 9);
      // Takes off one parenthesis only, the one that closes "response("; the body may end in
      // another of its own.
      if (!answer.body.empty() && answer.body.back() == ')') answer.body.pop_back();
    }
    return answer;
  }
  return std::nullopt;
}

// The lines that tell of a failure, in their order: those naming the
// failure first, then the steps that led to it, the latest of each; the last
// lines when none does.
template <size_t F, size_t S>
std::vector<std::string> PickLines(const std::vector<std::string>& log,
                                   const char* const (&failures)[F],
                                   const char* const (&steps)[S]) {
  auto rank = [&](const std::string& line) {
    // Lines every connect writes whatever happens tell nothing.
    if (Contains(line, "cannot find event list item")) return 0;
    for (const char* part : failures) {
      if (Contains(line, part)) return 2;
    }
    for (const char* part : steps) {
      if (Contains(line, part)) return 1;
    }
    return 0;
  };
  std::vector<size_t> chosen;
  // The first pass takes failures, the second fills the places left with steps. Both walk from the
  // newest line back, so older lines are dropped when room runs out.
  for (int wanted = 2; wanted >= 1 && chosen.size() < kReasonLines; --wanted) {
    // The index is unsigned: testing before the decrement visits size - 1 down to 0 and skips the
    // loop for an empty log.
    for (size_t i = log.size(); i-- > 0 && chosen.size() < kReasonLines;) {
      if (rank(log[i]) != wanted) continue;
      bool repeated = false;
      // Compares the text, not the index, so of equal lines the latest is kept.
      for (size_t at : chosen) repeated = repeated || log[at] == log[i];
      if (!repeated) chosen.push_back(i);
    }
  }
  // No line ranked above 0: the newest are taken whatever they say, repeats included. An empty log
  // gives no lines.
  if (chosen.empty()) {
    for (size_t i = log.size(); i-- > 0 && chosen.size() < kReasonLines;) chosen.push_back(i);
  }
  // The indices were gathered by rank and newest first; sorting them restores the log's order.
  std::sort(chosen.begin(), chosen.end());
  std::vector<std::string> lines;
  for (size_t at : chosen) lines.push_back(log[at]);
  return lines;
}

// These parts match case-sensitively, unlike the login body, which is lowered before it is
// searched.
std::vector<std::string> TellingLines(const std::vector<std::string>& log) {
  static const char* const kFailures[] = {
      "Login failed",      "force retry failed",  "2nd exception",      "EXCEPTION",
      "parse data failed", "IPCAMX_NEED_CHG_PWD", "CheckResult failed", "LOGIN FAILED"};
  static const char* const kSteps[] = {"nRet(", "excep error", "CreateRequest failed", "CONNECT-"};
  return PickLines(log, kFailures, kSteps);
}

bool Logged(const std::vector<std::string>& log, const char* part) {
  for (const std::string& line : log) {
    if (Contains(line, part)) return true;
  }
  return false;
}

}  // namespace

// A value outside 15000 to 50000 becomes 50000, not the nearer bound: 5000 and 0 both give 50000,
// while 15000 stays.
uint32_t EffectiveHttpTimeoutMs(uint32_t givenMs) {
  return givenMs < 15000 || givenMs > 50000 ? 50000 : givenMs;
}

FailureReason ExplainConnectFailure(const ConnectAttempt& attempt) {
  FailureReason reason;
  reason.lines = TellingLines(attempt.log);
  const std::string where = attempt.host + ":" + std::to_string(attempt.port);
  // Has to come first, since the outcome is read through the optional right after.
  if (!attempt.result) {
    reason.text = Logged(attempt.log, "CONNECT-2")
                      ? "the recorder stopped answering: no connection outcome after " +
                            Seconds(attempt.waitedMs)
                      : "the recorder stopped answering: the login got no answer in " +
                            Seconds(attempt.waitedMs);
    return reason;
  }
  const int32_t result = *attempt.result;
  // Outcomes 3 and 10 settle the reason by themselves, before any HTTP answer in the log is looked
  // at.
  if (result == 3) {
    reason.text = "the recorder refused the password of user '" + attempt.user + "'";
    return reason;
  }
  if (result == 10) {
    reason.text = "the recorder asks for a new password before it admits a host (first login)";
    return reason;
  }
  if (const std::optional<LoginAnswer> login = FailedLogin(attempt.log)) {
    const std::string body = Lower(login->body);
    const bool html = Contains(body, "<html") || Contains(body, "<!doctype") ||
                      Contains(body, "<body") || Contains(body, "<head");
    // The body is tested before the status because it can say more: a 401 whose body speaks of a
    // password error is reported as a refused password, and only a 401 without such a body reaches
    // the branch for an unexplained refusal.
    if (Contains(body, "password") && Contains(body, "error")) {
      reason.text = "the recorder refused the password of user '" + attempt.user + "'";
    } else if (Contains(body, "session_limit") || Contains(body, "too many session") ||
               (Contains(body, "session") && Contains(body, "limit"))) {
      reason.text = "the recorder refused the session: too many sessions are open on it (HTTP " +
                    std::to_string(login->status) + ")";
    } else if (html || login->status == 404 || login->status == 405 || login->status == 501) {
      reason.text = "the peer at " + where +
                    " is not a recorder of this family: it answered the login with " +
                    StatusText(login->status) + (html ? " and an HTML page" : "");
    } else if (login->status == 401) {
      reason.text = "the recorder refused the login of user '" + attempt.user +
                    "' (HTTP 401) without saying the password was wrong";
    } else {
      reason.text = "the recorder refused the login with HTTP " + StatusText(login->status);
    }
    return reason;
  }
  // Reached only when the log holds no readable failed login, so this marker speaks of a later
  // stage.
  if (Logged(attempt.log, "CONNECT-3")) {
    reason.text =
        "the recorder accepted the login, then failed the device information query "
        "(outcome " +
        std::to_string(result) + ")";
    return reason;
  }
  // The login got no HTTP answer at all.
  switch (attempt.portAnswer) {
    case PortAnswer::kRefused:
      reason.text = "no answer on " + where + ": nothing accepts connections on that port";
      return reason;
    case PortAnswer::kSilent:
      reason.text = "no answer on " + where + ": the address does not answer connections";
      return reason;
    case PortAnswer::kOpen:
    case PortAnswer::kUnknown:
      break;
  }
  // Allows one second of slack: with a limit of 50000 ms, a wait of 49200 ms counts as a timeout
  // and one of 48900 ms does not.
  if (attempt.waitedMs + 1000 >= EffectiveHttpTimeoutMs(attempt.httpTimeoutMs)) {
    reason.text = "the recorder stopped answering: the login got no answer after " +
                  Seconds(attempt.waitedMs);
  } else if (attempt.portAnswer == PortAnswer::kOpen) {
    reason.text = "the peer at " + where +
                  " accepted the connection but closed it without an HTTP answer to the login";
  } else {
    reason.text = "the login got no answer from " + where + " (the connection failed)";
  }
  // Set only while the port's answer is unknown, as knowing it could still lead to a different
  // text.
  reason.askPort = attempt.portAnswer == PortAnswer::kUnknown;
  return reason;
}

std::string FormatReason(const FailureReason& reason) {
  constexpr size_t kWidth = 160;
  std::string text = "reason: " + reason.text + "\n";
  for (const std::string& line : reason.lines) {
    std::string shown = line;
    // Lines quote recorder text: control characters would reach the terminal.
    for (char& c : shown) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    }
    // Counts bytes: a line of 161 or more keeps its first 157 and gets three dots, 160 in all.
    if (shown.size() > kWidth) shown = shown.substr(0, kWidth - 3) + "...";
    text += "  plug-in: " + shown + "\n";
  }
  return text;
}

// The seconds only go into the text; the log is searched for RTSP wording alone, with the
// requested URL's line as the supporting step.
FailureReason ExplainNoFrames(const std::vector<std::string>& log, uint32_t seconds) {
  static const char* const kFailures[] = {"rtsp recv error", "RECEIVE_ERROR", "Start RTSP fail",
                                          "RTSP URL error"};
  static const char* const kSteps[] = {"RTSPUrl("};
  FailureReason reason;
  reason.text = "the RTSP stream never started: no frame came in " + std::to_string(seconds) + " s";
  reason.lines = PickLines(log, kFailures, kSteps);
  return reason;
}

// The caller's text is used as it is, and the log only supplies the lines. The words are broader
// than those for a login, and "excep" and "EXCEPTION" are both listed because the match depends on
// case.
FailureReason ExplainRefusal(const std::string& text, const std::vector<std::string>& log) {
  static const char* const kFailures[] = {"fail",  "error",       "excep",  "EXCEPTION",
                                          "refus", "not support", "cannot", "timeout"};
  static const char* const kSteps[] = {"http", "HTTP", "response("};
  FailureReason reason;
  reason.text = text;
  reason.lines = PickLines(log, kFailures, kSteps);
  return reason;
}
