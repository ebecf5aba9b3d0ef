// The recorder's RTSP address form and port.
#include "api/api_call.h"
#include "api/log_text.h"
#include "core/kestrion_core.h"
#include "platform/debug_output.h"

// Only m_ulRtspPort can change here: a call that fails returns 0 before the parser runs, so the
// port keeps its earlier value.
int32_t CKestrionCore::GetNetworkState() {
  const ApiAnswer answer =
      StandardApiCall(m_pHttpClient.get(), "GetGetNetworkState", HttpTimeout(), m_csrfToken,
                      m_cookie, L"/API/SystemInfo/Network/Get", std::string());
  if (!answer.ok) return 0;
  if (!CKestrionHttpParser::GetNetworkStateResponse(answer.body, &m_ulRtspPort)) {
    platform::DebugOutputW(platform::Format(
        ">>NorIPCamKestrion<< parse data failed(GetGetNetworkState) m_nIndex(%d), (%s)\n", m_nIndex,
        LogText(answer.body).c_str()));
  }
  return 1;
}

void CKestrionCore::QueryRtspFormatAndPort() {
  // The configuration object sends with the client and tokens it was last given, so both are
  // handed over before the query.
  m_networkConfig.SetClient(m_pHttpClient.get());
  m_networkConfig.SetToken(m_csrfToken, m_cookie);
  m_networkConfig.GetNetworkConfig(&m_ulRTSPFormat, &m_ulRtspPort);
  // A format still at 0 leads to the second query, which can fill in the port but not the format.
  if (m_ulRTSPFormat == 0) GetNetworkState();
}
