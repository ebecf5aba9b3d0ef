/*
 * Sends one POST to a port on the local machine through a fresh libcurl handle and collects the
 * outcome in a CurlAnswer. While the transfer runs, libcurl calls OnHeader and OnBody with that
 * answer as their user pointer, so token, cookie and body fill up before CurlPost returns. Body
 * text is appended, so each request needs a new CurlAnswer.
 */
#include "curl_post.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "bench_support.h"

namespace bench {
namespace {

// Runs once per header line. An authentication challenge and the final answer both pass through
// here, and a later token or cookie replaces an earlier one. Returning less than the full size
// would make libcurl abort the transfer.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& answer = *static_cast<CurlAnswer*>(user);
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  const size_t colon = line.find(':');
  if (colon != std::string::npos) {
    const std::string name = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    // A value of blanks alone gives npos, which erases it all.
    value.erase(0, value.find_first_not_of(' '));
    if (SameHeaderName(name, "X-csrftoken")) answer.token = value;
    if (SameHeaderName(name, "Set-Cookie")) answer.cookie = value.substr(0, value.find(';'));
  }
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  static_cast<CurlAnswer*>(user)->body.append(data, size * count);
  return size * count;
}

}  // namespace

bool SameHeaderName(const std::string& a, const char* b) {
  // The length check comes first because std::equal reads as many characters of b as a has.
  return a.size() == std::strlen(b) && std::equal(a.begin(), a.end(), b, [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

bool CurlPost(uint16_t port, const std::string& path, const std::string& body,
              const std::vector<std::string>& headerLines, const std::string& userAgent,
              CurlAnswer& answer) {
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return false;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
  curl_slist* headers = nullptr;
  for (const std::string& line : headerLines) headers = curl_slist_append(headers, line.c_str());
  // A name with nothing after the colon stops libcurl from adding that header on its own.
  headers = curl_slist_append(headers, "Expect:");
  headers = curl_slist_append(headers, "Accept:");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
  if (!userAgent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, userAgent.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // libcurl keeps only the pointer, so body must live until the transfer ends; the explicit size
  // lets it contain zero bytes.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST);
  curl_easy_setopt(curl, CURLOPT_USERNAME, kUser);
  curl_easy_setopt(curl, CURLOPT_PASSWORD, kPassword);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  answer.result = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  // An HTTP error status still counts as a completed transfer, so callers check answer.status
  // themselves.
  return answer.result == CURLE_OK;
}

}  // namespace bench
