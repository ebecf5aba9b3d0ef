// The reference requests of the benchmarks: one POST through libcurl alone,
// on a new connection each, as the plug-in sends it (HTTP/1.0, Basic or
// Digest with the bench account, no connection reuse).
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct CurlAnswer {
  CURLcode result = CURLE_OK;
  long status = 0;
  std::string token;   // the X-csrftoken header, when the answer had one
  std::string cookie;  // the Set-Cookie value up to its first ';'
  std::string body;
};

// headerLines are sent as they are ("Name: value", or "Name;" for an empty
// value); an empty userAgent sends none. True when the transfer completed.
bool CurlPost(uint16_t port, const std::string& path, const std::string& body,
              const std::vector<std::string>& headerLines, const std::string& userAgent,
              CurlAnswer& answer);

// Case-insensitive comparison of header names.
bool SameHeaderName(const std::string& a, const char* b);

}  // namespace bench
