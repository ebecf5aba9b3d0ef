// The steps every recorder API operation takes around one request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CKSHttpClient;

constexpr uint32_t kMinApiTimeoutMs = 15000;
constexpr uint32_t kMaxApiTimeoutMs = 50000;

// The connection's HTTP time-out when it lies in [15,000, 50,000] ms, else
// 45,000 with the time-out error line.
uint32_t ApiTimeout(uint32_t connectionTimeoutMs);

struct ApiAnswer {
  bool ok = false;        // a response was read and its status is below 300
  uint32_t status = 400;  // 400 when no status was read
  // A copy of the answer body, taken before another thread's request on the
  // same client can replace the buffer. Also set for failed statuses, so
  // callers can examine it.
  std::string body;
};

// The request part of the call without its log lines, for operations whose
// failure lines differ: time-out, token and cookie, request, CloseRequest.
// A null client gives a failed answer.
ApiAnswer SendApiRequest(CKSHttpClient* client, uint32_t connectionTimeoutMs,
                         const std::wstring& csrfToken, const std::wstring& cookie,
                         const std::wstring& path, const std::string& body);

// Runs the call: time-out, token and cookie, request, failure lines naming
// the operation, CloseRequest. The caller hands ok answers to its parser.
ApiAnswer StandardApiCall(CKSHttpClient* client, const char* operation,
                          uint32_t connectionTimeoutMs, const std::wstring& csrfToken,
                          const std::wstring& cookie, const std::wstring& path,
                          const std::string& body);
