// Recording switch of a camera and the recorder's device name.
#include <cstring>

#include "api/api_call.h"
#include "api/log_text.h"
#include "config/record_config_parser.h"
#include "core/kestrion_core.h"
#include "platform/debug_output.h"
#include "platform/text.h"

namespace {

// Longest device name taken from the host; it also bounds the search for the terminator, and a
// longer name is cut here.
constexpr size_t kMaxDeviceNameBytes = 1024;

}  // namespace

bool CKestrionCore::ReadRecordConfig(int32_t camera, uint32_t* recordSwitch, uint32_t* streamMode,
                                     uint8_t* prerecord, std::string* responseText) {
  const std::string key =
      camera >= 0 ? GetChannelKey(static_cast<uint32_t>(camera)) : std::string();
  if (key.empty()) {
    platform::DebugPrintW(">>NorIPCamKestrion<< GetRecordConfig no channel key cam(%d)\n", camera);
    return false;
  }
  const ApiAnswer answer =
      StandardApiCall(HttpClient(), "GetRecordConfig", HttpTimeout(), m_csrfToken, m_cookie,
                      L"/API/RecordConfig/Get", std::string());
  if (responseText != nullptr) *responseText = answer.body;
  if (!answer.ok) return false;
  if (!GetRecordConfigResponse(answer.body, key, recordSwitch, streamMode, prerecord)) {
    platform::DebugPrintW(
        ">>NorIPCamKestrion<< parse data failed(GetRecordConfig) m_nIndex(%d), (%s)\n", m_nIndex,
        LogText(answer.body).c_str());
    return false;
  }
  return true;
}

bool CKestrionCore::GetRecordConfig(int32_t camera, uint32_t* recordSwitch, uint32_t* streamMode,
                                    uint8_t* prerecord) {
  return ReadRecordConfig(camera, recordSwitch, streamMode, prerecord, nullptr);
}

bool CKestrionCore::SetRecordConfig(int32_t camera, uint32_t monitor) {
  platform::DebugPrintW(
      ">>VARUvuzEzu<< CKestrionCore::SetRecordConfig cam index(%d) dwMonitor(%d)\n", camera,
      static_cast<int>(monitor));
  uint32_t recordSwitch = 0;
  uint32_t streamMode = 0;
  uint8_t prerecord = 1;
  std::string response;
  if (!ReadRecordConfig(camera, &recordSwitch, &streamMode, &prerecord, &response)) {
    platform::DebugOutputW(">>VARUvuzEzu<< GetRecordConfig return FALSE error (SetRecordConfig)\n");
    TryRegetLoginToken(response);
    if (!ReadRecordConfig(camera, &recordSwitch, &streamMode, &prerecord, nullptr)) {
      platform::DebugOutputW(
          ">>VARUvuzEzu<< GetRecordConfig return FALSE--2 retry error (SetRecordConfig)\n");
      return false;
    }
  }
  if (HttpClient() == nullptr) {
    platform::DebugOutputW(">>VARUvuzEzu<< http NULL error (SetRecordConfig)\n");
    return false;
  }
  const std::string key = GetChannelKey(static_cast<uint32_t>(camera));
  return StandardApiCall(HttpClient(), "SetRecordConfig", HttpTimeout(), m_csrfToken, m_cookie,
                         L"/API/RecordConfig/Set",
                         BuildRecordConfigBody(key, monitor, streamMode, prerecord))
      .ok;
}

bool CKestrionCore::SetDeviceName(const char* name) {
  if (name == nullptr) return false;
  // The host's name is in its 8-bit code page; the recorder reads UTF-8.
  const std::string text(name, strnlen(name, kMaxDeviceNameBytes));
  const std::string utf8 = platform::WideToUtf8(platform::AnsiToWide(text));
  return StandardApiCall(HttpClient(), "SetDeviceName", HttpTimeout(), m_csrfToken, m_cookie,
                         L"/API/SystemConfig/General/Set", BuildDeviceNameBody(utf8))
      .ok;
}
