// Login, logout, heartbeat and the login range of the recorder API.

#include "api_dispatcher.h"
#include "replay_answers.h"

namespace sim {
namespace {

void Login(RecorderCore& core, const ApiRequest& req, httplib::Response& res) {
  // Nothing is stored or issued until the check grants the login, so a refused client can simply
  // try again with the challenge it gets here.
  const HttpAuthenticator::Result result =
      core.auth.Check(req.http.method, req.http.target, req.http.get_header_value("Authorization"));
  if (result != HttpAuthenticator::Result::kGranted) {
    res.set_header("WWW-Authenticate", core.auth.Challenge());
    // Null without a replay, and possibly an empty optional with one, so both are tested before
    // the body is used.
    const std::optional<ReplayAnswer>* refusal =
        core.replay != nullptr ? &core.replay->answers->refusal() : nullptr;
    // Just a wrong answer gets the captured refusal. A request without credentials falls through
    // to "unauthorized", which keeps the first round of a Digest login the same in both modes.
    if (result == HttpAuthenticator::Result::kWrong && refusal != nullptr && refusal->has_value()) {
      // A replay refuses as the captured recorder did.
      res.status = (*refusal)->status;
      res.set_content((*refusal)->body, "application/json");
    } else if (result == HttpAuthenticator::Result::kWrong) {
      Json::Value answer = Failure("password_error");
      answer["data"]["message"] = "wrong user name or password";
      Reply(res, 401, answer);
    } else {
      Reply(res, 401, Failure("unauthorized"));
    }
    return;
  }
  // An empty result means no session could be issued. The credentials were right, so the answer is
  // 503 without a new challenge.
  const std::optional<SessionTable::Issued> issued = core.sessions.Create();
  if (!issued) {
    Reply(res, 503, Failure("session_limit"));
    return;
  }
  res.set_header("X-csrftoken", issued->token);
  res.set_header("Set-Cookie", issued->cookie + "; path=/; HttpOnly");
  Json::Value data(Json::objectValue);
  data["user_name"] = core.options.user;
  Reply(res, 200, Success(data));
}

void Logout(RecorderCore& core, const ApiRequest& req, httplib::Response& res) {
  core.sessions.Logout(req.token);
  Reply(res, 200, Success());
}

void Heartbeat(RecorderCore& core, const ApiRequest& req, httplib::Response& res) {
  core.sessions.Heartbeat(req.token);
  Json::Value data(Json::objectValue);
  data["keep_alive"] = true;
  Reply(res, 200, Success(data));
}

void LoginRange(RecorderCore& core, const ApiRequest&, httplib::Response& res) {
  Json::Value data(Json::objectValue);
  {
    // The lock covers just the read of the shared state; the answer is built and sent after it is
    // released.
    std::lock_guard<std::mutex> lock(core.mutex);
    data["first_login_flag"] = core.state.firstLogin;
  }
  data["password"]["min_len"] = 6;
  data["password"]["max_len"] = 32;
  Reply(res, 200, Success(data));
}

}  // namespace

void RegisterLoginApi(ApiRoutes& routes) {
  // Login alone has the flag false: it hands out the token that Logout and Heartbeat pass on.
  routes["/API/Web/Login"] = {false, Login};
  routes["/API/Web/Logout"] = {true, Logout};
  routes["/API/Login/Heartbeat"] = {true, Heartbeat};
  routes["/API/Login/Range"] = {true, LoginRange};
}

}  // namespace sim
