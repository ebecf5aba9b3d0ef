// A few idle libcurl handle pairs kept for the next request, so that each
// request does not pay for creating a transfer and a multi handle (with its
// wake-up sockets). Connections are never kept: requests still open one each.
// No kept handle has ever held credentials.
#pragma once

#include <curl/curl.h>

namespace platform::posix {

struct CurlHandles {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
};

// Both handles, or both null when libcurl cannot make them.
CurlHandles TakeCurlHandles();
// The easy handle must not be in the multi handle any more. One that was
// given credentials is cleaned up, not kept: a reset easy handle still
// holds the last password it was given.
void ReturnCurlHandles(CurlHandles handles, bool heldCredentials);

}  // namespace platform::posix
