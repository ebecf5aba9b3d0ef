/*
 * Holds the client and tokens for the recorder's network settings and, on request, posts one query
 * with them and lets the static parser write format and port straight into the caller's variables.
 */
#include "api/ks_network_config.h"

#include <utility>

#include "api/api_call.h"
#include "api/kestrion_http_parser.h"
#include "platform/debug_output.h"

void CKSNetworkConfig::SetToken(std::wstring csrfToken, std::wstring cookie) {
  m_csrfToken = std::move(csrfToken);
  m_cookie = std::move(cookie);
}

int32_t CKSNetworkConfig::GetNetworkConfig(uint32_t* format, uint32_t* port) {
  const ApiAnswer answer =
      StandardApiCall(m_pApiClient, "GetNetworkConfig", m_dwTimeoutMs, m_csrfToken, m_cookie,
                      L"/API/NetworkConfig/NetBase/Get", std::string());
  // Returns before the parser, so both outputs keep their values.
  if (!answer.ok) return 0;
  if (!CKestrionHttpParser::GetNetworkConfigResponse(answer.body, format, port)) {
    platform::DebugOutputW(">>NorIPCamKestrion<< GetNetworkConfig parse data failed\n");
    return 0;
  }
  return 1;
}
