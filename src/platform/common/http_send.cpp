#include "platform/http.h"

namespace platform {

bool SendAnsweringChallenge(HttpRequest& request, const std::string& body, bool* resending) {
  try {
    return request.Send(body);
  } catch (const HttpError& error) {
    if (error.code() != kHttpErrForceRetry) throw;
  }
  // The layer has added the answer to the recorder's challenge: the same
  // body goes out once more on the same request.
  if (resending != nullptr) *resending = true;
  return request.Send(body);
}

}  // namespace platform
