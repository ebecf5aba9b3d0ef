#include "platform/posix/curl_support.h"

#include "platform/secret.h"

namespace platform::posix {

RequestTarget::~RequestTarget() {
  Wipe(user);
  Wipe(password);
}

bool EnsureCurlReady() {
  // A function-local static is initialised once, even with racing threads.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

uint32_t HttpErrorCodeOf(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return kHttpErrTimeout;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return kHttpErrNameNotResolved;
    case CURLE_COULDNT_CONNECT:
      return kHttpErrCannotConnect;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
      return kHttpErrConnectionReset;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
      return kHttpErrInvalidServerResponse;
    case CURLE_ABORTED_BY_CALLBACK:
      return kHttpErrOperationCancelled;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return kHttpErrInvalidUrl;
    default:
      return kHttpErrInternal;
  }
}

}  // namespace platform::posix
