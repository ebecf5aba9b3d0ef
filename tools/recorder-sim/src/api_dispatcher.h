#pragma once

// Routing of one recorder's HTTP requests: the API paths behind fault injection, the session
// check and the request log, and the control API under "/sim/".

#include <httplib.h>
#include <json/value.h>

#include <functional>
#include <map>
#include <string>

#include "recorder_core.h"

namespace sim {

struct ApiRequest {
  const httplib::Request& http;
  Json::Value body;        // null for an empty body
  bool bodyIsJson = true;  // false when a non-empty body did not parse
  std::string token;       // the session's token when the route needs one
};

using ApiHandler = std::function<void(RecorderCore&, const ApiRequest&, httplib::Response&)>;
struct ApiRoute {
  bool needsSession = true;
  ApiHandler handler;
};
using ApiRoutes = std::map<std::string, ApiRoute>;

// Keyed "METHOD /sim/...". body is null for an empty body.
using ControlHandler =
    std::function<void(RecorderCore&, const Json::Value& body, httplib::Response&)>;
using ControlRoutes = std::map<std::string, ControlHandler>;

void Reply(httplib::Response& res, int status, const Json::Value& answer);
Json::Value Success(Json::Value data = Json::Value(Json::objectValue));
Json::Value Failure(const std::string& code);
// Answers 400 and returns false unless the request body is a JSON object.
bool RequireObjectBody(const ApiRequest& req, httplib::Response& res);
// The "data"."channel_info" object of a request body, or null.
const Json::Value* ChannelInfo(const Json::Value& body);

void RegisterLoginApi(ApiRoutes& routes);
void RegisterDeviceApi(ApiRoutes& routes);
void RegisterStreamApi(ApiRoutes& routes);
void RegisterAlarmApi(ApiRoutes& routes);
void RegisterEventApi(ApiRoutes& routes);
void RegisterPtzApi(ApiRoutes& routes);
void RegisterControlApi(ControlRoutes& routes);

// A replayed capture: the paths the simulator keeps answering itself (login, logout,
// heartbeat), and the answer to any other request from the capture. own is the simulator's
// handler of the path, if it has one: an event poll past the captured answers goes to it.
bool ReplayKeepsOwnRoute(const std::string& path);
void ServeReplay(RecorderCore& core, const ApiRequest& req, httplib::Response& res,
                 const ApiHandler* own);

class ApiDispatcher {
 public:
  explicit ApiDispatcher(RecorderCore& core);
  void Handle(const httplib::Request& req, httplib::Response& res);

 private:
  void HandleControl(const httplib::Request& req, httplib::Response& res);
  // True when the fault answered (or swallowed) the request.
  bool ApplyFault(const Fault& fault, httplib::Response& res);
  // Holds the calling request until the faults change or the recorder stops.
  void HoldUntilFaultsChange();
  // Sends the head and the first bytes of res, then ends the connection (fault.cutBody).
  void SendCut(const Fault& fault, const httplib::Response& res);

  RecorderCore& core_;
  ApiRoutes api_;
  ControlRoutes control_;
};

}  // namespace sim
