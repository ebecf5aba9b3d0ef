#include "query/nor_ipcam_cgi.h"

#include <cstring>
#include <optional>

#include "api/api_call.h"
#include "api/json_lookup.h"
#include "api/ks_http_client.h"
#include "ipcamx/query_records.h"
#include "platform/debug_output.h"
#include "platform/secret.h"
#include "platform/text.h"
#include "query/stream_capability_text.h"

namespace {

constexpr char kOperation[] = "NorIPCamCGI::GetStreamSetting";

}  // namespace

NorIPCamCGI::NorIPCamCGI(std::string address, uint16_t port, std::string userName,
                         std::string password)
    : m_strAddress(std::move(address)),
      m_strUserName(std::move(userName)),
      m_strPassword(std::move(password)),
      m_wPort(port) {}

NorIPCamCGI::~NorIPCamCGI() {
  m_login.Close();
  if (m_pHttpClient) m_pHttpClient->Release();
  platform::Wipe(m_strPassword);
}

bool NorIPCamCGI::Login() {
  KSLoginTarget target;
  target.host = platform::AnsiToWide(m_strAddress);
  target.port = m_wPort;
  target.user = platform::AnsiToWide(m_strUserName);
  target.password = platform::WideSecret(m_strPassword).get();
  target.timeoutMs = m_dwHttpTimeout < kMinApiTimeoutMs || m_dwHttpTimeout > kMaxApiTimeoutMs
                         ? kHttpTimeoutMs
                         : m_dwHttpTimeout;
  return m_login.Login(target) == 1;
}

bool NorIPCamCGI::Logout() {
  return m_login.Logout(m_pHttpClient.get(), m_dwHttpTimeout) == 1;
}

bool NorIPCamCGI::GetStreamSetting(void* requestRecord) {
  if (requestRecord == nullptr) return false;
  StreamSettingRequest request;
  std::memcpy(&request, requestRecord, sizeof(request));

  if (!m_pHttpClient) m_pHttpClient = std::make_unique<CKSHttpClient>(0);
  m_pHttpClient->Init(platform::AnsiToWide(m_strAddress), m_wPort,
                      platform::AnsiToWide(m_strUserName),
                      platform::WideSecret(m_strPassword).get());
  if (!Login()) {
    platform::DebugOutputW(">>VARUvuzEzu<< NorIPCamCGI::GetStreamSetting() login failed\n");
    return false;
  }

  CKSHttpClient* client = m_pHttpClient.get();
  {
    // The device information is asked for, as the recorder expects, but
    // its answer is not read.
    const std::lock_guard<std::recursive_mutex> call(client->CallLock());
    client->SetTimeout(ApiTimeout(m_dwHttpTimeout));
    client->SetToken(m_login.Token(), m_login.Cookie());
    const bool sent =
        client->CreateRequest(L"/API/Login/DeviceInfo/Get", 1, std::string(), std::wstring(), 0);
    client->CloseRequest();
    if (!sent) {
      platform::DebugOutputW(
          ">>VARUvuzEzu<< NorIPCamCGI::GetStreamSetting() DeviceInfo Get failed\n");
      Logout();
      return false;
    }
  }

  const ApiAnswer mainAnswer =
      StandardApiCall(client, kOperation, m_dwHttpTimeout, m_login.Token(), m_login.Cookie(),
                      L"/API/StreamConfig/MainStream/Range", std::string());
  if (!mainAnswer.ok) {
    Logout();
    return false;
  }
  const std::string key = platform::Format("CH%u", request.dwCamIndex + 1u);
  Json::Value mainRoot;
  const Json::Value* items = nullptr;
  if (json::Parse(mainAnswer.body, mainRoot)) {
    items = json::FindObject(mainRoot, {"data", "channel_info", "items"});
  }
  const Json::Value* channel =
      items != nullptr ? items->find(key.data(), key.data() + key.size()) : nullptr;
  if (channel == nullptr || channel->isNull()) {
    Logout();
    return false;
  }

  const ApiAnswer subAnswer =
      StandardApiCall(client, kOperation, m_dwHttpTimeout, m_login.Token(), m_login.Cookie(),
                      L"/API/StreamConfig/SubStream/Range", std::string());
  if (!subAnswer.ok) {
    Logout();
    return false;
  }
  Json::Value subRoot;
  const bool subParsed = json::Parse(subAnswer.body, subRoot);

  const std::optional<std::string> text =
      BuildStreamCapabilityText(mainRoot, subParsed ? &subRoot : nullptr, key);
  Logout();
  if (!text) return false;

  const uint32_t need = static_cast<uint32_t>(text->size() + 1);
  std::memcpy(static_cast<uint8_t*>(requestRecord) + offsetof(StreamSettingRequest, NeedLength),
              &need, sizeof(need));
  if (request.InputLength > need && request.pBuffer != nullptr) {
    std::memcpy(request.pBuffer, text->c_str(), need);
  }
  return true;
}
