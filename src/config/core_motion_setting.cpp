// Motion detection of the connection's camera on the recorder.
#include "api/api_call.h"
#include "config/motion_config_parser.h"
#include "core/kestrion_core.h"
#include "platform/debug_output.h"

namespace {

constexpr const char* kNullLine = ">>VARUvuzEzu<< http NULL error\n";
constexpr const char* kSendLine = ">>VARUvuzEzu<< http request excep error\n";

}  // namespace

bool CKestrionCore::GetMotionSetting(int32_t* on, int32_t* sensitivity, uint8_t* region) {
  if (HttpClient() == nullptr) {
    platform::DebugOutputW(kNullLine);
    return false;
  }
  const ApiAnswer answer = SendApiRequest(
      HttpClient(), HttpTimeout(), m_csrfToken, m_cookie, L"/API/AlarmConfig/Motion/Get",
      BuildMotionQueryBody(GetChannelKey(static_cast<uint32_t>(m_ipcam_index))));
  if (!answer.ok) {
    platform::DebugOutputW(kSendLine);
    return false;
  }
  GetMotionConfigResponse(answer.body, m_ipcam_index.load(), on, sensitivity, region);
  return true;
}

bool CKestrionCore::SetMotionSetting(const uint8_t* region, bool on, int32_t sensitivity) {
  if (HttpClient() == nullptr) {
    platform::DebugOutputW(kNullLine);
    return false;
  }
  if (region == nullptr) return false;
  const std::string key = GetChannelKey(static_cast<uint32_t>(m_ipcam_index));
  if (key.empty()) {
    platform::DebugPrintW(">>VARuvuzEzu<< SetMotionSetting no channel key cam(%d)\n",
                          m_ipcam_index.load());
    return false;
  }
  const ApiAnswer answer = SendApiRequest(HttpClient(), HttpTimeout(), m_csrfToken, m_cookie,
                                          L"/API/AlarmConfig/Motion/Set",
                                          BuildMotionSettingBody(region, on, sensitivity, key));
  if (!answer.ok) {
    platform::DebugOutputW(kSendLine);
    return false;
  }
  return true;
}
