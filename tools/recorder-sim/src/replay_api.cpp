// The recorder API of a replayed capture: captured answers behind the simulator's own login,
// sessions and event long-poll.

#include <iostream>

#include "api_dispatcher.h"
#include "replay_answers.h"

namespace sim {
namespace {

void Send(RecorderCore& core, const ReplayAnswer& answer, httplib::Response& res) {
  const Replay& replay = *core.replay;
  res.status = answer.status;
  std::string type = "application/json";
  for (const auto& [name, value] : answer.headers) {
    if (name == "Content-Type") type = value;
  }
  res.set_content(RewritePorts(answer.body, replay.capturedHttpPort, replay.capturedRtspPort,
                               core.httpPort.load(), core.rtspPort.load()),
                  type);
}

}  // namespace

bool ReplayKeepsOwnRoute(const std::string& path) {
  return path == "/API/Web/Login" || path == "/API/Web/Logout" || path == "/API/Login/Heartbeat";
}

void ServeReplay(RecorderCore& core, const ApiRequest& req, httplib::Response& res,
                 const ApiHandler* own) {
  ReplayAnswers& answers = *core.replay->answers;
  if (req.http.path == "/API/Event/Check") {
    if (const std::optional<ReplayAnswer> event = answers.NextEvent()) {
      Send(core, *event, res);
    } else if (own != nullptr) {
      (*own)(core, req, res);  // held until a change, as the recorder holds its polls
    }
    return;
  }
  if (const std::optional<ReplayAnswer> answer = answers.Find(req.http.path, req.http.body)) {
    Send(core, *answer, res);
    return;
  }
  // A gap in the capture shows on standard error whatever the verbosity.
  std::cerr << "recorder-sim: replay has no answer for " << req.http.method << " " << req.http.path
            << " (body " << ReplayAnswers::ShapeOf(req.http.body) << "), answered "
            << (answers.errorForm() ? "with the recorder's captured error" : "404") << std::endl;
  if (answers.errorForm()) {
    Send(core, *answers.errorForm(), res);
  } else {
    Reply(res, 404, Failure("not_found"));
  }
}

}  // namespace sim
