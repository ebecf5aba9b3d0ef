#include "replay_answers.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "capture_model.h"
#include "json_text.h"

namespace sim {
namespace {

// Members whose value picks what the recorder answers, not what it is told to set.
bool Selects(const std::string& name) {
  static const char* const kNames[] = {"channel",   "channels",    "channel_id", "chn",
                                       "stream",    "stream_type", "page_type",  "type",
                                       "profile",   "input",       "output",     "alarm_in",
                                       "alarm_out", "preset",      "cmd"};
  return std::any_of(std::begin(kNames), std::end(kNames),
                     [&](const char* known) { return name == known; });
}

void Shape(const Json::Value& v, const std::string& name, std::string& out) {
  if (v.isObject()) {
    out += '{';
    for (const std::string& member : v.getMemberNames()) {
      out += member + ':';
      Shape(v[member], member, out);
      out += ',';
    }
    out += '}';
  } else if (v.isArray()) {
    out += '[';
    for (const Json::Value& e : v) {
      Shape(e, name, out);
      out += ',';
    }
    out += ']';
  } else {
    out += Selects(name) ? WriteJson(v) : std::string("*");
  }
}

// The body in one canonical spelling, so a request written with other spacing still matches.
std::string Canonical(const std::string& body) {
  Json::Value v;
  return ParseJson(body, v) ? WriteJson(v) : body;
}

bool OwnPath(const std::string& path) {
  return path == "/API/Web/Login" || path == "/API/Web/Logout" || path == "/API/Login/Heartbeat";
}

ReplayAnswer AnswerOf(const CaptureExchange& x) {
  ReplayAnswer a;
  a.status = x.status;
  const std::string type = HeaderValue(x.answerHeaders, "Content-Type");
  if (!type.empty()) a.headers.emplace_back("Content-Type", type);
  a.body = x.answerBody;
  return a;
}

bool FailedEnvelope(const std::string& body) {
  Json::Value v;
  const std::optional<std::string> result =
      ParseJson(body, v) ? StringMember(v, "result") : std::nullopt;
  return result && *result != "success";
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Replaces each whole digit run that equals a mapped port, in one pass.
bool ReplaceNumbers(std::string& text, const std::vector<std::pair<int, int>>& map) {
  std::string out;
  bool changed = false;
  for (size_t i = 0; i < text.size();) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
      out += text[i++];
      continue;
    }
    size_t end = i;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    std::string run = text.substr(i, end - i);
    for (const auto& [from, to] : map) {
      if (run == std::to_string(from)) {
        run = std::to_string(to);
        changed = true;
        break;
      }
    }
    out += run;
    i = end;
  }
  if (changed) text = out;
  return changed;
}

bool Rewrite(Json::Value& v, bool portMember, const std::vector<std::pair<int, int>>& map) {
  bool changed = false;
  if (v.isObject()) {
    for (const std::string& member : v.getMemberNames()) {
      const std::string lower = Lower(member);
      const bool port =
          lower.find("port") != std::string::npos || lower.find("url") != std::string::npos;
      changed = Rewrite(v[member], port || portMember, map) || changed;
    }
  } else if (v.isArray()) {
    for (Json::Value& e : v) changed = Rewrite(e, portMember, map) || changed;
  } else if (portMember && v.isInt()) {
    for (const auto& [from, to] : map) {
      if (v.asInt() == from) {
        v = to;
        return true;
      }
    }
  } else if (portMember && v.isString()) {
    std::string text = v.asString();
    if (ReplaceNumbers(text, map)) {
      v = text;
      changed = true;
    }
  }
  return changed;
}

}  // namespace

std::string ReplayAnswers::ShapeOf(const std::string& body) {
  Json::Value v;
  if (body.empty() || !ParseJson(body, v)) return body.empty() ? "" : "(not JSON)";
  std::string out;
  Shape(v, "", out);
  return out;
}

ReplayAnswers::ReplayAnswers(const Capture& capture) {
  for (const CaptureExchange& x : capture.exchanges) {
    if (x.status == 0 || !x.failed.empty()) continue;  // no whole answer to give
    if (x.path == "/API/Web/Login") {
      const std::string challenge = Lower(HeaderValue(x.answerHeaders, "WWW-Authenticate"));
      if (!scheme_ && challenge.rfind("digest", 0) == 0) scheme_ = AuthScheme::kDigest;
      if (!scheme_ && challenge.rfind("basic", 0) == 0) scheme_ = AuthScheme::kBasic;
      // A refusal names the wrong password; a bare challenge does not.
      if (!refusal_ && x.status != 200 && FailedEnvelope(x.answerBody) &&
          HeaderValue(x.requestHeaders, "Authorization").size() > 0) {
        refusal_ = AnswerOf(x);
      }
      continue;
    }
    if (OwnPath(x.path) || x.path.rfind("/sim", 0) == 0) continue;
    // Session answers belong to the replay's own sessions.
    if (x.status == 401) continue;
    if (x.path == "/API/Event/Check") {
      if (x.status == 200) events_.push_back(AnswerOf(x));
      continue;
    }
    exact_[x.path + "\n" + Canonical(x.requestBody)].answers.push_back(AnswerOf(x));
    shaped_[x.path + "\n" + ShapeOf(x.requestBody)].answers.push_back(AnswerOf(x));
    if (x.status == 404 && !errorForm_) errorForm_ = AnswerOf(x);
  }
  if (!errorForm_) {
    for (const CaptureExchange& x : capture.exchanges) {
      if (x.status >= 400 && x.status != 401 && !OwnPath(x.path)) {
        errorForm_ = AnswerOf(x);
        break;
      }
    }
  }
}

std::optional<ReplayAnswer> ReplayAnswers::Serve(Slot& slot) {
  if (slot.answers.empty()) return std::nullopt;
  const ReplayAnswer& a = slot.answers[std::min(slot.next, slot.answers.size() - 1)];
  if (slot.next < slot.answers.size()) ++slot.next;
  return a;
}

std::optional<ReplayAnswer> ReplayAnswers::Find(const std::string& path, const std::string& body) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto it = exact_.find(path + "\n" + Canonical(body)); it != exact_.end()) {
    return Serve(it->second);
  }
  if (auto it = shaped_.find(path + "\n" + ShapeOf(body)); it != shaped_.end()) {
    return Serve(it->second);
  }
  return std::nullopt;
}

std::optional<ReplayAnswer> ReplayAnswers::NextEvent() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (nextEvent_ >= events_.size()) return std::nullopt;
  return events_[nextEvent_++];
}

std::string RewritePorts(const std::string& body, int fromHttp, int fromRtsp, int toHttp,
                         int toRtsp) {
  std::vector<std::pair<int, int>> map;
  if (fromRtsp > 0 && fromRtsp != toRtsp) map.emplace_back(fromRtsp, toRtsp);
  if (fromHttp > 0 && fromHttp != toHttp && fromHttp != fromRtsp)
    map.emplace_back(fromHttp, toHttp);
  if (map.empty()) return body;
  Json::Value v;
  if (!ParseJson(body, v) || !Rewrite(v, false, map)) return body;
  return WriteJson(v);
}

std::shared_ptr<Replay> LoadReplay(const RecorderOptions& options) {
  std::string path = options.replay;
  if (path.empty()) {
    const std::filesystem::path model(options.model);
    const bool file = options.model.find('/') != std::string::npos || model.extension() == ".json";
    if (!file || !IsCaptureFile(options.model)) return nullptr;
    path = options.model;
  }
  const Capture capture = LoadCapture(path);
  auto replay = std::make_shared<Replay>();
  replay->model = ModelFromCapture(capture);
  replay->answers = std::make_unique<ReplayAnswers>(capture);
  replay->capturedHttpPort = capture.httpPort;
  replay->capturedRtspPort = CapturedRtspPort(capture);
  return replay;
}

}  // namespace sim
