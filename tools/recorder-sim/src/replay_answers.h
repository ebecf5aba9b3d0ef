#pragma once

// The answers of a capture, looked up for the requests of a replay. An answer is keyed by the
// request's path and body: first the body exactly as captured, then the body's shape (its member
// names, with the values only of the members that select an answer, such as a channel or a
// stream), so a setting written with other values finds the answer the recorder gave a write.
// Several answers under one key are served in their captured order, the last one repeating.
// Event answers are played once each, in order, to whoever polls.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "capture_file.h"
#include "model.h"
#include "recorder_sim/recorder_sim.h"

namespace sim {

struct ReplayAnswer {
  int status = 200;
  CaptureHeaders headers;  // the captured ones that still apply (content type)
  std::string body;
};

class ReplayAnswers {
 public:
  explicit ReplayAnswers(const Capture& capture);

  std::optional<ReplayAnswer> Find(const std::string& path, const std::string& body);
  std::optional<ReplayAnswer> NextEvent();
  // How the recorder answered a request it did not know (a 404, else its first failure), and
  // how it refused a wrong password.
  const std::optional<ReplayAnswer>& errorForm() const { return errorForm_; }
  const std::optional<ReplayAnswer>& refusal() const { return refusal_; }
  // The login challenge's scheme as captured, when one was seen.
  const std::optional<AuthScheme>& scheme() const { return scheme_; }

  // The request's shape key, as Find uses it; for the log line of a miss.
  static std::string ShapeOf(const std::string& body);

 private:
  struct Slot {
    std::vector<ReplayAnswer> answers;
    size_t next = 0;
  };
  static std::optional<ReplayAnswer> Serve(Slot& slot);

  std::mutex mutex_;
  std::map<std::string, Slot> exact_;
  std::map<std::string, Slot> shaped_;
  std::vector<ReplayAnswer> events_;
  size_t nextEvent_ = 0;
  std::optional<ReplayAnswer> errorForm_;
  std::optional<ReplayAnswer> refusal_;
  std::optional<AuthScheme> scheme_;
};

// A loaded capture ready to replay: the model it describes and its answers.
struct Replay {
  Model model;
  std::unique_ptr<ReplayAnswers> answers;
  int capturedHttpPort = 0;
  int capturedRtspPort = 0;
};

// The replay the options ask for (--replay, or --model naming a capture file), or null.
// Throws std::runtime_error naming the file and the fault.
std::shared_ptr<Replay> LoadReplay(const RecorderOptions& options);

// body with the captured recorder's ports replaced by the replaying recorder's, in the members
// that publish a port (numbers, and texts such as "554,554" or an RTSP address).
std::string RewritePorts(const std::string& body, int fromHttp, int fromRtsp, int toHttp,
                         int toRtsp);

}  // namespace sim
