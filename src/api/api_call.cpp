/*
 * Runs one HTTP request for an API operation and returns its outcome by value. StandardApiCall
 * adds the log lines around SendApiRequest, which holds the client's call lock from setting the
 * time-out to closing the request. Callers therefore keep no pointer into the client's buffers.
 */
#include "api/api_call.h"

#include "api/ks_http_client.h"
#include "platform/debug_output.h"

uint32_t ApiTimeout(uint32_t connectionTimeoutMs) {
  // Both bounds are accepted: 15000 and 50000 pass, 14999 falls back to the default.
  if (connectionTimeoutMs >= kMinApiTimeoutMs && connectionTimeoutMs <= kMaxApiTimeoutMs) {
    return connectionTimeoutMs;
  }
  platform::DebugOutputW(">>VARUvuzEzu<< set http timeout error\n");
  return CKSHttpClient::kDefaultTimeoutMs;
}

ApiAnswer SendApiRequest(CKSHttpClient* client, uint32_t connectionTimeoutMs,
                         const std::wstring& csrfToken, const std::wstring& cookie,
                         const std::wstring& path, const std::string& body) {
  ApiAnswer answer;
  if (client == nullptr) return answer;
  // One call at a time per client: request, status and body belong together.
  const std::lock_guard<std::recursive_mutex> call(client->CallLock());
  client->SetTimeout(ApiTimeout(connectionTimeoutMs));
  client->SetToken(csrfToken, cookie);
  const bool sent = client->CreateRequest(path, 1, body, std::wstring(), 0);
  // Status and body are read whether or not the request succeeded, and before CloseRequest, so a
  // failed call still carries what the recorder answered.
  answer.status = client->StatusCode();
  answer.body = std::string(client->ResponseBody());
  client->CloseRequest();
  answer.ok = sent;
  return answer;
}

ApiAnswer StandardApiCall(CKSHttpClient* client, const char* operation,
                          uint32_t connectionTimeoutMs, const std::wstring& csrfToken,
                          const std::wstring& cookie, const std::wstring& path,
                          const std::string& body) {
  // Tested here as well as in SendApiRequest, so a missing client is logged as such and not as a
  // failed request.
  if (client == nullptr) {
    platform::DebugOutputW(platform::Format(">>VARUvuzEzu<< http NULL error (%s)\n", operation));
    return ApiAnswer();
  }
  ApiAnswer answer = SendApiRequest(client, connectionTimeoutMs, csrfToken, cookie, path, body);
  if (!answer.ok) {
    platform::DebugOutputW(
        platform::Format(">>VARUvuzEzu<< http request excep error (%s)\n", operation));
  }
  return answer;
}
