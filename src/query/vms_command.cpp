#include "query/vms_command.h"

#include <cstring>
#include <initializer_list>

#include "api/api_call.h"
#include "api/ks_http_client.h"
#include "api/parse_text.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/secret.h"
#include "platform/text.h"

namespace {

struct StreamQuery {
  uint32_t bit;
  const wchar_t* path;
  int32_t stream;  // 1 main, 2 sub
};

// A row is requested only when its bit is set in the device's stream bits; its stream number tells
// the parser which profiles the answer describes.
constexpr StreamQuery kStreamQueries[] = {
    {1u, L"/API/StreamConfig/MainStream/Get", 1},
    {2u, L"/API/StreamConfig/SubStream/Get", 2},
};

bool ContainsAny(const std::string& text, std::initializer_list<const char*> codes) {
  for (const char* code : codes) {
    if (parse_text::Contains(text, code)) return true;
  }
  return false;
}

// Channels of the models whose device information does not give them.
void ApplyModelRules(const std::string& model, uint16_t& numCamera) {
  if (ContainsAny(model, {"qmd32", "qmt32"})) {
    numCamera = 16;
  } else if (ContainsAny(model, {"qmt45", "qmd45", "qmd5", "qmt5"})) {
    numCamera = 8;
  } else if (ContainsAny(model, {"nr-thd", "nr-tah", "nr-tkat", "twmt276"})) {
    numCamera = 1;
  }
}

// The camera index is left out on purpose of reuse: one query covers all cameras of a recorder.
// Ports are compared in 16 bits because that is the width used to connect, so 65616 equals 80.
bool SameRecorder(const ProfileQueryInfo& a, const ProfileQueryInfo& b) {
  return platform::FieldText(a.szIP) == platform::FieldText(b.szIP) &&
         static_cast<uint16_t>(a.dwPort) == static_cast<uint16_t>(b.dwPort) &&
         platform::FieldText(a.szUserName) == platform::FieldText(b.szUserName) &&
         platform::FieldText(a.szPassword) == platform::FieldText(b.szPassword);
}

void FillEntry(ProfileEntry& entry, const StreamProfile& profile) {
  platform::CopyToField(entry.szProfileToken, sizeof(entry.szProfileToken),
                        platform::FieldText(profile.profile_token));
  entry.nWidth = profile.width;
  entry.nHeight = profile.height;
  platform::CopyToField(entry.szCodecName, sizeof(entry.szCodecName),
                        platform::FieldText(profile.codec_name));
}

}  // namespace

CVMSCommand::CVMSCommand() = default;

CVMSCommand::~CVMSCommand() {
  m_login.Close();
  if (m_pHttpClient) m_pHttpClient->Release();
  // Kept for the reuse window until now; of no use past the query object.
  platform::WipeBytes(m_QueryInfo.szPassword, sizeof(m_QueryInfo.szPassword));
}

int32_t CVMSCommand::ProfileCommand(const ProfileQueryInfo* query, ProfileEntry* entries,
                                    uint32_t capacity) {
  const std::lock_guard<std::mutex> guard(m_commandLock);
  SetQueryInfo(query);
  return GetProfile(entries, capacity);
}

int32_t CVMSCommand::ProfileNameCommand(const ProfileQueryInfo* query, char* names,
                                        uint32_t maxNames, uint32_t slotSize) {
  const std::lock_guard<std::mutex> guard(m_commandLock);
  SetQueryInfo(query);
  // After a null record the index is still the older one, but m_bHaveQuery is then false and the
  // call returns 0 before using it.
  return VMSGetProfileName(names, m_QueryInfo.dwCamIndex, maxNames, slotSize);
}

int32_t CVMSCommand::VideoSourceCommand(const ProfileQueryInfo* query) {
  const std::lock_guard<std::mutex> guard(m_commandLock);
  SetQueryInfo(query);
  return GetVideoSourceNum();
}

int32_t CVMSCommand::ModelNameCommand(char* buffer) {
  const std::lock_guard<std::mutex> guard(m_commandLock);
  return GetModelName(buffer);
}

// The record is copied while the host's call lasts: a later command without
// a record of its own asks about this recorder without reading host memory
// the host may have freed meanwhile.
void CVMSCommand::SetQueryInfo(const ProfileQueryInfo* query) {
  // A null record only clears the flag. The stored bytes stay, and the operations refuse to run
  // until a record arrives.
  m_bHaveQuery = query != nullptr;
  if (query != nullptr) std::memcpy(&m_QueryInfo, query, sizeof(m_QueryInfo));
}

bool CVMSCommand::ReuseLastQuery() const {
  return m_bHaveLastQuery && SameRecorder(m_QueryInfo, m_LastQueryInfo) &&
         static_cast<uint32_t>(platform::TickCount() - m_dwLastQueryTick) < kReuseMs;
}

int32_t CVMSCommand::GetDeviceProfileData() {
  if (!m_pHttpClient) m_pHttpClient = std::make_unique<CKSHttpClient>(0);
  if (ReuseLastQuery()) return 1;
  m_pHttpClient->Init(platform::AnsiToWide(platform::FieldText(m_QueryInfo.szIP)),
                      static_cast<uint16_t>(m_QueryInfo.dwPort),
                      platform::AnsiToWide(platform::FieldText(m_QueryInfo.szUserName)),
                      platform::WideSecret(m_QueryInfo.szPassword).get());
  if (Login() == 0) {
    platform::DebugOutputW(">>VARUvuzEzu<< CVMSCommand::GetDeviceProfileData() login failed\n");
    return 0;
  }

  // A failed query leaves the last complete one as it was, so that the
  // reuse window still answers with that recorder's data.
  DeviceFacts facts;
  if (GetDeviceInfo(facts) == 0) {
    Logout();
    return 0;
  }
  ApplyModelRules(parse_text::Lower(facts.szDeviceType), facts.m_num_camera);
  platform::DebugOutputW(platform::Format(
      ">>VARUVuzEZU<< CVMSCommand::GetDeviceProfileData : m_num_camera(%d) m_nStreamCount(%d)",
      static_cast<int>(facts.m_num_camera), static_cast<int>(facts.m_nStreamCount)));
  std::vector<StreamProfile> profiles;
  if (GetStreamConfig(facts, profiles, facts.dwAudioMask) == 0) {
    Logout();
    return 0;
  }
  Logout();

  m_facts = facts;
  m_PList = std::move(profiles);
  m_dwLastQueryTick = platform::TickCount();
  m_LastQueryInfo = m_QueryInfo;
  m_bHaveLastQuery = true;
  for (size_t i = 0; i < m_PList.size(); ++i) {
    const StreamProfile& p = m_PList[i];
    platform::DebugOutputA(platform::Format(
        ">>KSIPcam<< CVMSCommand::GetDeviceProfileData profileindex(%d) : token(%s) W:H(%d:%d) "
        "iCam(%d)\n",
        static_cast<int>(i), platform::FieldText(p.profile_token).c_str(), p.width, p.height,
        p.channel_position));
  }
  return 1;
}

int32_t CVMSCommand::Login() {
  if (m_dwHttpTimeout < kMinApiTimeoutMs || m_dwHttpTimeout > kMaxApiTimeoutMs) {
    m_dwHttpTimeout = kHttpTimeoutMs;
  }
  KSLoginTarget target;
  target.host = platform::AnsiToWide(platform::FieldText(m_QueryInfo.szIP));
  target.port = static_cast<uint16_t>(m_QueryInfo.dwPort);
  target.user = platform::AnsiToWide(platform::FieldText(m_QueryInfo.szUserName));
  target.password = platform::WideSecret(m_QueryInfo.szPassword).get();
  target.timeoutMs = m_dwHttpTimeout;
  return m_login.Login(target);
}

int32_t CVMSCommand::Logout() {
  return m_login.Logout(m_pHttpClient.get(), m_dwHttpTimeout);
}

int32_t CVMSCommand::GetDeviceInfo(DeviceFacts& facts) {
  const ApiAnswer answer =
      StandardApiCall(m_pHttpClient.get(), "GetDeviceInfo", m_dwHttpTimeout, m_login.Token(),
                      m_login.Cookie(), L"/API/Login/DeviceInfo/Get", std::string());
  if (!answer.ok) return 0;
  // The target holds pointers into facts, so the parser fills the caller's object directly.
  KSDeviceInfoTarget target;
  target.pNumCamera = &facts.m_num_camera;
  target.pAlarmInCount = &facts.wAlarmInCount;
  target.pAlarmOutCount = &facts.wAlarmOutCount;
  target.pStreamBits = &facts.dwStreamBits;
  target.pMacText = &facts.strMacAddress;
  target.pDeviceType = facts.szDeviceType;
  target.pTalkBack = &facts.wTalkBack;
  if (m_parser.GetDeviceInfoResponse(answer.body, target) == 0) {
    platform::DebugOutputW(">>NorIPCamKestrion<< login parse data failed\n");
    return 0;
  }
  // Counts the two lowest bits only: 3 gives two streams, 2 gives one, and 5 gives one because its
  // third bit is not looked at.
  facts.m_nStreamCount = (facts.dwStreamBits & 1u) + ((facts.dwStreamBits >> 1) & 1u);
  return 1;
}

int32_t CVMSCommand::GetStreamConfig(const DeviceFacts& facts,
                                     std::vector<StreamProfile>& profileList, uint32_t& audioMask) {
  CKSHttpClient* client = m_pHttpClient.get();
  if (client == nullptr) {
    platform::DebugOutputW(">>VARUvuzEzu<< http NULL error (GetStreamConfig)\n");
    return 0;
  }
  // Held until the method returns, so the timeout, the token and the requests made with them are
  // not mixed with another call that takes this lock.
  const std::lock_guard<std::recursive_mutex> call(client->CallLock());
  client->SetTimeout(ApiTimeout(m_dwHttpTimeout));
  client->SetToken(m_login.Token(), m_login.Cookie());

  const uint32_t channels = facts.m_num_camera;
  // Eight channels with two streams need 16 entries. They start out default-valued, and the parser
  // is told the total as its limit.
  const uint32_t count = channels * facts.m_nStreamCount;
  profileList.assign(count, StreamProfile{});
  // Without channels or streams there is nothing to ask, which counts as success with an empty
  // list.
  if (count == 0) return 1;

  for (const StreamQuery& query : kStreamQueries) {
    if ((facts.dwStreamBits & query.bit) == 0) continue;
    if (!client->CreateRequest(query.path, 1, std::string(), std::wstring(), 0)) {
      platform::DebugOutputW(
          platform::Format(">>VARUvuzEzu<< http request excep error (GetStreamConfig) (%s)\n",
                           platform::WideToUtf8(query.path).c_str()));
      client->CloseRequest();
      return 0;
    }
    // The body is copied before the request is closed, so parsing does not depend on the request
    // any more.
    const std::string body(client->ResponseBody());
    client->CloseRequest();
    const int32_t ret = m_parser.GetStreamProfileResponse(body, channels, query.stream,
                                                          profileList.data(), count, audioMask);
    // An answer that cannot be parsed is only logged and the next stream is still tried, whereas a
    // failed request above ends the whole query.
    if (ret <= 0) {
      platform::DebugOutputW(platform::Format(
          ">>VARUvuzEzu<< VMS command parse response failed (GetStreamConfig) [profile list] "
          "nRet(%d)\n",
          static_cast<int>(ret)));
    }
  }
  return 1;
}

int32_t CVMSCommand::GetProfile(ProfileEntry* entries, uint32_t capacity) {
  if (capacity == 0 || entries == nullptr || !m_bHaveQuery) {
    platform::DebugOutputW(">>KSIPcam<< CVMSCommand::GetProfile return FALSE-1\n");
    return 0;
  }
  if (GetDeviceProfileData() == 0) {
    platform::DebugOutputW(">>KSIPcam<< GetProfile data failed \n");
    return 0;
  }
  const uint32_t camIndex = m_QueryInfo.dwCamIndex;
  uint32_t filled = 0;
  if (m_PList.size() == 2 && camIndex == 0) {
    // A two-profile recorder is one camera, whatever its channel members say.
    FillEntry(entries[filled++], m_PList[0]);
    // The second profile is added only if the host's array has room for it.
    if (capacity > 1) FillEntry(entries[filled++], m_PList[1]);
  } else {
    for (const StreamProfile& profile : m_PList) {
      if (filled >= capacity) break;
      // As unsigned, a position of -1 becomes 4294967295 and matches no ordinary camera index.
      if (static_cast<uint32_t>(profile.channel_position) != camIndex) continue;
      FillEntry(entries[filled++], profile);
    }
  }
  platform::DebugOutputW(platform::Format(">>KSIPcam<< CVMSCommand::GetProfile nProfile(%d)\n",
                                          static_cast<int>(filled)));
  platform::DebugOutputW(
      platform::Format(">>KSIPcam<< CVMSCommand::GetProfile dwCamIndex(%d) nProfile(%d)\n",
                       static_cast<int>(camIndex), static_cast<int>(filled)));
  // A camera without profiles also gives 0, the same value as a failure.
  return static_cast<int32_t>(filled);
}

int32_t CVMSCommand::VMSGetProfileName(char* names, uint32_t camIndex, uint32_t maxNames,
                                       uint32_t slotSize) {
  platform::DebugOutputW(">>KSIPcam<< VMSGetProfileName-1 \n");
  if (maxNames == 0 || slotSize == 0 || names == nullptr || !m_bHaveQuery) return 0;
  platform::DebugOutputW(">>KSIPcam<< VMSGetProfileName-2 \n");
  if (GetDeviceProfileData() == 0) {
    platform::DebugOutputW(">>KSIPcam<< GetProfileName data failed \n");
    return 0;
  }
  platform::DebugOutputW(platform::Format(
      ">>KSIPcam<< VMSGetProfileName-3 m_PList.profile_num(%d) iCam(%d) nNameCount(%d)\n",
      static_cast<int>(m_PList.size()), static_cast<int>(camIndex), static_cast<int>(maxNames)));
  uint32_t written = 0;
  for (const StreamProfile& profile : m_PList) {
    if (written >= maxNames) break;
    if (static_cast<uint32_t>(profile.channel_position) != camIndex) continue;
    const std::string token = platform::FieldText(profile.profile_token);
    // A profile without a token takes no slot, so the names are packed without gaps.
    if (token.empty()) continue;
    // Name n starts at n * slotSize, so with slots of 64 bytes the third begins at 128. The host's
    // buffer must hold maxNames * slotSize bytes; size_t keeps the product from wrapping at 32
    // bits where size_t is wider.
    platform::CopyToField(names + size_t{written} * slotSize, slotSize, token);
    ++written;
  }
  return static_cast<int32_t>(written);
}

int32_t CVMSCommand::GetVideoSourceNum() {
  if (!m_bHaveQuery) return 0;
  if (GetDeviceProfileData() == 0) {
    platform::DebugOutputW(">>KSIPcam<< GetVideoSourceNum data failed \n");
    return 0;
  }
  platform::DebugOutputW(platform::Format(">>KSIPcam<< GetVideoSourceNum m_num_camera(%d) \n",
                                          static_cast<int>(m_facts.m_num_camera)));
  // This count already includes the model rules, so it can differ from what the device reported.
  return m_facts.m_num_camera;
}

int32_t CVMSCommand::GetModelName(char* buffer) {
  if (buffer == nullptr || !m_bHaveQuery) return 0;
  if (GetDeviceProfileData() == 0) {
    platform::DebugOutputW(">>KSIPcam<< GetModelName data failed \n");
    return 0;
  }
  // No size is passed in, so the host's buffer must have room for kDeviceTypeSize bytes.
  platform::CopyToField(buffer, CKestrionHttpParser::kDeviceTypeSize,
                        platform::FieldText(m_facts.szDeviceType));
  return 1;
}
