/*
 * Answers a recorder's HTTP requests. Paths at or below "/sim" go straight to the control
 * handlers; any other request passes fault injection, route lookup, the session check and its
 * handler, and is then logged. The constructor fills both route tables, and requests only read
 * them. Faults, sessions and the log live in the RecorderCore that the handlers also receive, and
 * held requests wait on its mutex and condition variable. Through the calling thread's
 * SocketStream a fault can reset the connection or write a shortened answer itself.
 */
#include "api_dispatcher.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "api_server.h"
#include "json_text.h"

namespace sim {
namespace {

// Credentials stay out of the log: only the scheme of an Authorization header is kept.
std::string Redacted(const std::string& name, const std::string& value) {
  // 13 is the length of "authorization"; checking it first also keeps the index below inside the
  // literal.
  if (name.size() != 13) return value;
  for (size_t i = 0; i < name.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) != "authorization"[i]) return value;
  }
  // "Digest username=..." becomes "Digest [redacted]".
  return value.substr(0, value.find(' ')) + " [redacted]";
}

// Request line and headers as they arrived, from the raw bytes of the request.
void FillFromRaw(const std::string& raw, const httplib::Request& req, LoggedRequest& out) {
  const size_t end = raw.find("\r\n\r\n");
  const std::string head = raw.substr(0, end);
  size_t pos = head.find("\r\n");
  out.requestLine = head.substr(0, pos);
  while (pos != std::string::npos) {
    const size_t start = pos + 2;
    pos = head.find("\r\n", start);
    // The last header has no line break after it, because head was cut before the blank line; npos
    // as the length then takes the rest.
    const std::string line = head.substr(start, pos == std::string::npos ? pos : pos - start);
    const size_t colon = line.find(':');
    // pos has already moved on, so skipping a line without a colon cannot loop forever.
    if (colon == std::string::npos) continue;
    size_t v = colon + 1;
    while (v < line.size() && (line[v] == ' ' || line[v] == '\t')) ++v;
    out.headers.emplace_back(line.substr(0, colon),
                             Redacted(line.substr(0, colon), line.substr(v)));
  }
  // Without raw bytes the parsed request has to do; its header map does not keep arrival order.
  if (out.requestLine.empty()) {
    out.requestLine = req.method + " " + req.target + " " + req.version;
    for (const auto& [name, value] : req.headers) {
      out.headers.emplace_back(name, Redacted(name, value));
    }
  }
}

}  // namespace

void Reply(httplib::Response& res, int status, const Json::Value& answer) {
  res.status = status;
  res.set_content(WriteJson(answer), "application/json");
}

Json::Value Success(Json::Value data) {
  Json::Value v(Json::objectValue);
  v["result"] = "success";
  v["data"] = std::move(data);
  return v;
}

Json::Value Failure(const std::string& code) {
  Json::Value v(Json::objectValue);
  v["result"] = "failed";
  v["error_code"] = code;
  return v;
}

// An empty body leaves bodyIsJson true and body null, so it is isObject that refuses it.
bool RequireObjectBody(const ApiRequest& req, httplib::Response& res) {
  if (req.bodyIsJson && req.body.isObject()) return true;
  Reply(res, 400, Failure("bad_request"));
  return false;
}

const Json::Value* ChannelInfo(const Json::Value& body) {
  const Json::Value* data = ObjectMember(body, "data");
  return data == nullptr ? nullptr : ObjectMember(*data, "channel_info");
}

ApiDispatcher::ApiDispatcher(RecorderCore& core) : core_(core) {
  RegisterLoginApi(api_);
  RegisterDeviceApi(api_);
  RegisterStreamApi(api_);
  RegisterAlarmApi(api_);
  RegisterEventApi(api_);
  RegisterPtzApi(api_);
  RegisterControlApi(control_);
}

// The wait ends on any change of the generation read at entry, whichever fault caused it, or when
// the recorder stops.
void ApiDispatcher::HoldUntilFaultsChange() {
  std::unique_lock<std::mutex> lock(core_.mutex);
  const unsigned generation = core_.faults.generation();
  core_.changed.wait(lock,
                     [&] { return core_.stopping || core_.faults.generation() != generation; });
}

// The delay comes first and combines with all other effects. A fault with only a delay or only
// cutBody returns false, so the normal answer is still built.
bool ApiDispatcher::ApplyFault(const Fault& fault, httplib::Response& res) {
  SocketStream* stream = ApiServer::CurrentStream();
  if (fault.delay.count() > 0) {
    std::unique_lock<std::mutex> lock(core_.mutex);
    core_.changed.wait_for(lock, fault.delay, [&] { return core_.stopping; });
  }
  // A cut answer stalls after its first bytes, in SendCut.
  const bool cut = fault.cutBody && !fault.reset;
  if (fault.stall && !cut) HoldUntilFaultsChange();
  // A stalled request that is released ends in a reset too; status 0 tells the log that no answer
  // was sent.
  if ((fault.stall || fault.reset) && !cut) {
    if (stream != nullptr) stream->Reset();
    res.status = 0;
    return true;
  }
  // A body alone goes out with 200, a status alone with an empty body.
  if (fault.status || fault.body) {
    res.status = fault.status.value_or(200);
    res.set_content(fault.body.value_or(std::string()), "application/json");
    return true;
  }
  return false;
}

void ApiDispatcher::SendCut(const Fault& fault, const httplib::Response& res) {
  SocketStream* stream = ApiServer::CurrentStream();
  if (stream == nullptr) return;
  // Written by hand so that the declared length exceeds what follows: a 500-byte body with cutBody
  // 100 declares 500 and sends 100.
  const std::string head = "HTTP/1.1 " + std::to_string(res.status) +
                           " Fault\r\nContent-Type: application/json\r\nContent-Length: " +
                           std::to_string(res.body.size()) + "\r\nConnection: close\r\n\r\n";
  const std::string part = res.body.substr(0, std::min(*fault.cutBody, res.body.size()));
  stream->write(head.data(), head.size());
  if (!part.empty()) stream->write(part.data(), part.size());
  if (fault.stall) HoldUntilFaultsChange();
  stream->SwallowAnswer();  // the connection then closes, the rest of the body unsent
}

void ApiDispatcher::Handle(const httplib::Request& req, httplib::Response& res) {
  // Control requests return before the fault and log steps, so a fault on "*" cannot block the
  // call that clears it.
  if (req.path == "/sim" || req.path.rfind("/sim/", 0) == 0) {
    HandleControl(req, res);
    return;
  }
  const auto started = std::chrono::steady_clock::now();
  LoggedRequest entry;
  entry.method = req.method;
  entry.path = req.path;
  entry.version = req.version;
  entry.body = req.body;
  SocketStream* stream = ApiServer::CurrentStream();
  FillFromRaw(stream != nullptr ? stream->head() : std::string(), req, entry);

  bool answered = false;
  const std::optional<Fault> fault = core_.faults.Take(req.path);
  if (fault) answered = ApplyFault(*fault, res);
  if (!answered) {
    const auto own = api_.find(req.path);
    const ApiRoute* route = own == api_.end() ? nullptr : &own->second;
    ApiRoute replayed;
    // During a replay even unknown paths get a route, and it needs a session whatever the path's
    // own route says.
    if (core_.replay != nullptr && !ReplayKeepsOwnRoute(req.path)) {
      // The pointer stays valid because it refers to an entry of api_, which does not change while
      // requests run.
      const ApiHandler* fallback = route != nullptr ? &route->handler : nullptr;
      replayed = {true,
                  [fallback](RecorderCore& core, const ApiRequest& api, httplib::Response& out) {
                    ServeReplay(core, api, out, fallback);
                  }};
      route = &replayed;
    }
    if (route == nullptr) {
      Reply(res, 404, Failure("not_found"));
    } else {
      ApiRequest api{req, Json::Value(), true, std::string()};
      if (!req.body.empty()) api.bodyIsJson = ParseJson(req.body, api.body);
      bool admitted = true;
      if (route->needsSession) {
        api.token = req.get_header_value("X-csrftoken");
        const SessionTable::Status status =
            core_.sessions.Check(api.token, req.get_header_value("Cookie"));
        if (status != SessionTable::Status::kLive) {
          Reply(res, 401, Failure(SessionStatusCode(status)));
          admitted = false;
        }
      }
      if (admitted) route->handler(core_, api, res);
    }
  }
  // Runs after the answer is complete, since the head needs its status and full length; a 401 or
  // 404 is cut as well.
  if (fault && fault->cutBody && !fault->reset) SendCut(*fault, res);
  entry.status = res.status;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
  // Must precede the Add below, which moves entry away.
  core_.Verbose(entry.requestLine + " -> " + std::to_string(entry.status) + " (" +
                std::to_string(ms) + " ms)");
  core_.log.Add(std::move(entry));
}

void ApiDispatcher::HandleControl(const httplib::Request& req, httplib::Response& res) {
  // The method is part of the key, so a known path with another method gets 404; api_ is keyed by
  // path alone.
  auto route = control_.find(req.method + " " + req.path);
  if (route == control_.end()) {
    Json::Value v = Failure("not_found");
    Reply(res, 404, v);
    return;
  }
  Json::Value body;
  if (!req.body.empty() && !ParseJson(req.body, body)) {
    Reply(res, 400, Failure("bad_json"));
    return;
  }
  route->second(core_, body, res);
}

}  // namespace sim
