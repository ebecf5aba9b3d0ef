#include "platform/posix/curl_support.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "platform/secret.h"

namespace platform::posix {

RequestTarget::~RequestTarget() {
  Wipe(user);
  Wipe(password);
}

namespace {

// libcurl frees the copies of the password it makes (the option's own, the
// Digest and Basic texts it builds) without clearing them; every block it
// gives back is wiped first, so none survives in freed memory.
void WipingFree(void* block) {
  if (block == nullptr) return;
  WipeBytes(block, malloc_usable_size(block));
  std::free(block);
}

void* PlainMalloc(size_t size) {
  return std::malloc(size);
}

void* WipingRealloc(void* block, size_t size) {
  if (block == nullptr) return std::malloc(size);
  // A moved block would leave its old bytes behind: the move is done here.
  const size_t old = malloc_usable_size(block);
  if (size <= old) return block;
  void* grown = std::malloc(size);
  if (grown == nullptr) return nullptr;
  std::memcpy(grown, block, old);
  WipingFree(block);
  return grown;
}

char* PlainStrdup(const char* text) {
  const size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, text, size);
  return copy;
}

void* PlainCalloc(size_t count, size_t size) {
  return std::calloc(count, size);
}

}  // namespace

bool EnsureCurlReady() {
  // A function-local static is initialised once, even with racing threads.
  // (A host that set libcurl up before keeps its own allocator.)
  static const bool ready =
      curl_global_init_mem(CURL_GLOBAL_DEFAULT, &PlainMalloc, &WipingFree, &WipingRealloc,
                           &PlainStrdup, &PlainCalloc) == CURLE_OK;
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
    // OnProgress returns 1 once the request is closed, which makes curl end the transfer with this
    // code; Drive throws the same number when it sees closed_ itself.
    case CURLE_ABORTED_BY_CALLBACK:
      return kHttpErrOperationCancelled;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return kHttpErrInvalidUrl;
    // CURLE_OK would land here too, so callers test for success first.
    default:
      return kHttpErrInternal;
  }
}

}  // namespace platform::posix
