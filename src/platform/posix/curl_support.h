// libcurl set-up shared by the HTTP objects.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>

#include "platform/http.h"

namespace platform::posix {

// curl_global_init exactly once per process; false when it failed.
bool EnsureCurlReady();

// The error number a failed transfer reports to callers.
uint32_t HttpErrorCodeOf(CURLcode code);

// What a request needs of its session and connection. The credentials are
// wiped with each copy.
struct RequestTarget {
  RequestTarget() = default;
  RequestTarget(const RequestTarget&) = default;
  RequestTarget(RequestTarget&&) = default;
  RequestTarget& operator=(const RequestTarget&) = default;
  RequestTarget& operator=(RequestTarget&&) = default;
  ~RequestTarget();

  std::string userAgent;  // UTF-8
  HttpAccess access = HttpAccess::kPreconfig;
  std::string host;  // UTF-8
  uint16_t port = 80;
  std::string user;  // UTF-8
  std::string password;
  std::string path;  // UTF-8
  uint32_t timeoutMs = 0;
};

}  // namespace platform::posix
