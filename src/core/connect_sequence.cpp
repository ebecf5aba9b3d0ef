// The connect sequence: runs once on the core's worker thread.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "core/kestrion_core.h"
#include "events/ks_event_handler.h"
#include "host/nor_kestrion_object.h"
#include "media/rtsp_url.h"
#include "platform/debug_output.h"
#include "platform/text.h"

namespace {

constexpr int32_t kNeedChangePassword = 10;  // IPCAMX_NEED_CHG_PWD
constexpr size_t kMaxAlarmPorts = 16;        // names, state bytes and mask bits of the record
// FillRtspUrls accepts at most 127 characters, which leaves one zero byte in a field of this size.
constexpr size_t kRtspUrlField = 128;

// Only text is lowered, so word has to be given in lower case or it cannot match an upper-case
// letter. The unsigned char cast keeps bytes above 127 from reaching tolower as negative values,
// for which it is undefined.
bool ContainsNoCase(const std::string& text, const char* word) {
  std::string lower = text;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(word) != std::string::npos;
}

}  // namespace

std::string CKestrionCore::AddressText() const {
  return platform::FieldText(m_conn_info.szIP);
}

// Takes the channel of the first profile whose token equals m_szProfileToken, so the profile list
// must be in place before the call. With an empty token, no profiles or no match, it logs
// notFoundLine and falls back to the channel from the connection info.
void CKestrionCore::ChooseChannel(const char* notFoundLine) {
  if (m_nProfileCount > 0 && m_pProfiles && m_szProfileToken[0] != '\0') {
    for (uint32_t i = 0; i < m_nProfileCount; ++i) {
      const StreamProfile& p = m_pProfiles[i];
      // The comparison is bounded by the profile's field, so a token that fills it without a
      // terminator is not read past its end.
      if (strncmp(p.profile_token, m_szProfileToken, sizeof(p.profile_token)) == 0) {
        m_ipcam_index = p.channel_position;
        return;
      }
    }
  }
  platform::DebugOutputW(notFoundLine);
  m_ipcam_index = m_conn_info.nDefaultChannel;
}

void CKestrionCore::ReportConnectResult(int32_t result) {
  // The outcome ends the connect's writes to the capability record.
  m_bCapabilityPending = false;
  // Taken before the callback is read: a release that clears it waits for
  // a call already under way.
  CoreUseTracker::Use use(m_uses);
  IIPCamXConnCallback* callback = m_pConnCallback;
  if (callback == nullptr) return;
  if (result == 0) {
    callback->OnConnectResult(0, 0, m_pMainObj, &m_ObjInfo.stCapability);
  } else {
    callback->OnConnectResult(result, 0, nullptr, nullptr);
  }
}

// This is more than a test: once a release has begun it also reports result 1 to the host. A
// caller must return at once on true, or the host would get a second result.
bool CKestrionCore::AbandonedByRelease() {
  if (m_bReleaseCore == 0) return false;
  ReportConnectResult(1);
  return true;
}

// The test and the set form one step under m_connectLock. A release that raises its flag under the
// same lock therefore either comes first and is seen here, or finds m_bConnect already 1.
bool CKestrionCore::MarkConnectedUnlessReleasing() {
  std::lock_guard<platform::RecursiveTimedMutex> guard(m_connectLock);
  if (m_bReleaseCore != 0) return false;
  m_bConnect = 1;
  return true;
}

void CKestrionCore::RegisterWithEventHandler() {
  m_bCapabilityPending = false;
  if (m_nAP == 0 && m_bNullToken != 0) {
    platform::DebugOutputW(platform::Format(
        ">>VARUvuzEzu<< CKestrionCore::Connect ERM NO DO AddConnection======= token(%s)\n",
        m_szProfileToken));
    return;
  }
  platform::DebugOutputW(
      platform::Format(">>VARUvuzEzu<< CKestrionCore::Connect B4 AddConnection======= token(%s)\n",
                       m_szProfileToken));
  if (m_nAP == 0 || m_nAP == 1) CKSEventHandler::AddConnection(this);
  platform::DebugOutputW(
      platform::Format(">>VARUvuzEzu<< CKestrionCore::Connect AF AddConnection======= token(%s)\n",
                       m_szProfileToken));
}

RtspUrlFacts CKestrionCore::RtspFacts() const {
  RtspUrlFacts facts;
  facts.address = AddressText();
  facts.cmdPort = m_conn_info.wCmdPort;
  facts.rtspPort = m_ulRtspPort;
  facts.rtspFormat = m_ulRTSPFormat;
  facts.nrtSeries = m_dwSeriesFlag1 != 0;
  facts.modelAnalogCount = m_dwHybridAnalogCount;
  facts.reportedAnalogCount = m_wAnalogChannelCount;
  return facts;
}

void CKestrionCore::FillRtspUrls() {
  const RtspUrlFacts facts = RtspFacts();
  for (uint32_t i = 0; i < m_nProfileCount; ++i) {
    StreamProfile& p = m_pProfiles[i];
    // Clearing the whole field first leaves an empty string for a profile that is skipped or whose
    // URL is too long, and supplies the terminator for the memcpy below, which copies none.
    std::memset(p.rtsp_url, 0, sizeof(p.rtsp_url));
    if (m_pSNVR) {
      const int32_t channel = p.channel_position;
      // The range test comes first because channel is used as an index. Without a channel table
      // this filter does not apply, and a URL is tried for every profile.
      const bool enabled = channel >= 0 &&
                           channel < static_cast<int32_t>(NVRChannelTable::kMaxChannels) &&
                           m_pSNVR->entries[channel].dwHaveVideo != 0;
      if (!enabled) continue;
    }
    const std::string token = platform::FieldText(p.profile_token);
    const std::string url = MakeRtspUrl(token, facts);
    if (url.size() < kRtspUrlField) {
      std::memcpy(p.rtsp_url, url.data(), url.size());
      platform::DebugOutputW(
          platform::Format(">>NorVARUvuzEzu<< Fill in RTSP URL profile(%d) token(%s) URL(%s)\n",
                           static_cast<int>(i), token.c_str(), url.c_str()));
    } else {
      platform::DebugOutputW(
          platform::Format(">>VARuvuzEzu<< Fill in RTSP URL error, RTSP URL Len>127 cam(%d)\n",
                           static_cast<int>(i)));
    }
  }
}

// The model text is matched anywhere in m_strDeviceType, ignoring case. The first model gets fixed
// counts of two inputs and two outputs, the other two get none, and any other model keeps the
// counts it already has.
void CKestrionCore::ApplyModelAdjustments() {
  DeviceCapability& cap = m_ObjInfo.stCapability;
  if (ContainsNoCase(m_strDeviceType, "tyc97534")) {
    if (m_pSNVR) {
      for (NVRChannelEntry& entry : m_pSNVR->entries) entry.dwTalk = 0xFFFF;
    }
    cap.wAlarmInCount = 2;
    cap.wAlarmOutCount = 2;
  } else if (ContainsNoCase(m_strDeviceType, "tah6544") ||
             ContainsNoCase(m_strDeviceType, "thd6544")) {
    cap.wAlarmInCount = 0;
    cap.wAlarmOutCount = 0;
  }
}

void CKestrionCore::ApplyAlarmIO() {
  DeviceCapability& cap = m_ObjInfo.stCapability;
  // The count is tested first, so GetIOInfo is not called for a device without inputs. On either
  // exit the counts, names and masks stay as they were, and no enable mask is set.
  if (cap.wAlarmInCount == 0 || !GetIOInfo()) return;
  const size_t mapped = AlarmInputCount();
  // Names and states are looked up by position, so a map that disagrees with the count is not used
  // at all: with a count of 2 and 3 mapped inputs, both counts become 0.
  if (cap.wAlarmInCount != mapped) {
    platform::DebugOutputW(
        platform::Format(">>NorVARUVuzEZU<< GetIOInfo count num match error (%d:%d)\n",
                         static_cast<int>(cap.wAlarmInCount), static_cast<int>(mapped)));
    cap.wAlarmInCount = 0;
    cap.wAlarmOutCount = 0;
    return;
  }
  // The record has room for 16 inputs and 16 outputs; a larger count from
  // the recorder must not write past it.
  const size_t inputs = std::min<size_t>(cap.wAlarmInCount, kMaxAlarmPorts);
  const size_t outputs = std::min<size_t>(cap.wAlarmOutCount, kMaxAlarmPorts);
  uint16_t inputMask = 0;
  // Bit i of the mask stands for input i: if only inputs 0 and 2 are enabled, the mask is 0x0005.
  // An input missing from the map keeps its bit clear and gets a zero-based name, such as
  // "Local<-1" for i = 1.
  for (size_t i = 0; i < inputs; ++i) {
    cap.byAlarmInState[i] = 0;
    IOChannelEntry entry{};
    std::string name;
    if (FindAlarmInput(static_cast<int32_t>(i), entry)) {
      if (entry.enabled != 0) inputMask = static_cast<uint16_t>(inputMask | (1u << i));
      name = platform::Utf8ToAnsi(platform::FieldText(entry.input_name));
    } else {
      name = platform::Format("Local<-%d", static_cast<int>(i));
    }
    platform::CopyToField(cap.szAlarmInName[i], sizeof(cap.szAlarmInName[i]), name);
  }
  uint16_t outputMask = 0;
  // Outputs have no enabled flag here, so each one within the limit sets its bit; two outputs give
  // 0x0003. Their names count from one.
  for (size_t i = 0; i < outputs; ++i) {
    cap.byAlarmOutState[i] = 0;
    outputMask = static_cast<uint16_t>(outputMask | (1u << i));
    // Output names land where the input names are, as hosts have always
    // found them.
    platform::CopyToField(cap.szAlarmInName[i], sizeof(cap.szAlarmInName[i]),
                          platform::Format("Local->%d", static_cast<int>(i + 1)));
  }
  cap.wAlarmInEnabled = inputMask;
  cap.wAlarmOutMask = outputMask;
  // Outputs go in the upper half and inputs in the lower: 0x0003 and 0x0005 become 0x00030005. The
  // cast before the shift keeps output 15 from being shifted into the sign bit of an int.
  SetIOEnableMask((static_cast<uint32_t>(outputMask) << 16) | inputMask);
}

int32_t CKestrionCore::Connect() {
  if (m_bConnect != 0 || m_bReleaseCore != 0) return 0;
  std::memset(&m_ObjInfo, 0, sizeof(m_ObjInfo));
  const std::string address = AddressText();
  const int cmdPort = static_cast<int>(m_conn_info.wCmdPort);
  const int dataPort = static_cast<int>(m_conn_info.wDataPort);
  platform::DebugOutputA(
      platform::Format(">>NorVARUVuzEZU<< CONNECT-1 token(%s) IP(%s) wCmdPort(%d) wDataPort(%d) \n",
                       m_szProfileToken, address.c_str(), cmdPort, dataPort));
  platform::DebugOutputW(platform::Format(
      ">>VARUvuzEzu<< CKestrionCore::Connect ======= pCore (%x)\n", CoreAddress()));

  int32_t nRet = Login();
  platform::DebugOutputA(platform::Format(
      ">>NorVARUVuzEZU<< CONNECT-2 token(%s) IP(%s) wCmdPort(%d) wDataPort(%d) nRet(%d)\n",
      m_szProfileToken, address.c_str(), cmdPort, dataPort, static_cast<int>(nRet)));
  if (nRet != 0) {
    if (m_pConnCallback != nullptr && IsFirstLogin()) {
      platform::DebugOutputW(platform::Format(
          ">>NorVARUVuzEZU<< CONNECT-2 IPCAMX_NEED_CHG_PWD token(%s)\n", m_szProfileToken));
      nRet = kNeedChangePassword;
    }
    {
      std::lock_guard<platform::RecursiveTimedMutex> guard(m_connectLock);
      m_bConnect = 0;
    }
    platform::DebugOutputW(platform::Format(
        ">>NorVARUVuzEZU<< CONNECT-2 LOGIN FAILED B4 LoginResulttoken(%s) IP(%s) wCmdPort(%d) "
        "wDataPort(%d) m_pConnCallback(%d)\n",
        m_szProfileToken, address.c_str(), cmdPort, dataPort, m_pConnCallback != nullptr ? 1 : 0));
    ReportConnectResult(nRet);
    return 0;
  }

  // A release that began during the login stops the sequence here and at
  // each later query, so the worker ends promptly.
  if (AbandonedByRelease()) return 0;
  if (m_conn_info.ulConnectMode == 7) {
    const int32_t loaded = LoadDeviceData();
    if (loaded > 0) {
      ChooseChannel(">>NorVARUvuzEzu<< CONNECT--ulMode==7 can't find cam index by token\n");
      platform::DebugOutputW(platform::Format(
          ">>VARUvuzEzu<< CKestrionCore::Connect LoadDeviceData OK ======= token(%s) "
          "m_ipcam_index(%d)\n",
          m_szProfileToken, static_cast<int>(m_ipcam_index)));
      {
        std::lock_guard<platform::RecursiveTimedMutex> guard(m_connectLock);
        m_bConnect = 1;
      }
      ReportConnectResult(0);
      if (m_bReleaseCore == 0) RegisterWithEventHandler();
      return 0;
    }
    platform::DebugOutputW(platform::Format(
        ">>VARUvuzEzu<< CKestrionCore::Connect LoadDeviceData failed token(%s) czFile(%s) "
        "nErr(%d)\n",
        m_szProfileToken, DeviceDataFilePath().c_str(), static_cast<int>(loaded)));
  }

  platform::DebugOutputA(
      platform::Format(">>NorVARUVuzEZU<< CONNECT-3 token(%s) IP(%s) wCmdPort(%d) wDataPort(%d) \n",
                       m_szProfileToken, address.c_str(), cmdPort, dataPort));
  GetSystemInfo();
  nRet = GetDeviceInfo();
  platform::DebugOutputW(
      platform::Format(">>NorVARUVuzEZU<< CONNECT-4 token(%s)\n", m_szProfileToken));
  platform::DebugOutputW(
      platform::Format(">>NorVARUVuzEZU<< CONNECT-4-2 m_ObjInfo.DeviceCapability.num_camera(%d)\n",
                       static_cast<int>(m_ObjInfo.stCapability.num_camera)));

  if (AbandonedByRelease()) return 0;
  m_pProfiles.reset();
  m_nProfileCount = 0;
  GetStreamConfig();
  if (AbandonedByRelease()) return 0;
  ChooseChannel(">>NorVARUvuzEzu<< CONNECT can't find cam index by token\n");

  std::string line =
      platform::Format(">>NorVARUVuzEZU<< CONNECT-5 ProfileToken(%s) audio1way(%d)- ",
                       m_szProfileToken, static_cast<int>(m_ObjInfo.stChannelBlock.wAudio1Way));
  for (uint32_t i = 0; i < m_nProfileCount; ++i) {
    const StreamProfile& p = m_pProfiles[i];
    line += platform::FieldText(p.profile_token);
    line += ", ";
  }
  line += "\n";
  platform::DebugOutputW(line);

  if (nRet != 0) {
    {
      std::lock_guard<platform::RecursiveTimedMutex> guard(m_connectLock);
      m_bConnect = 0;
    }
    ReportConnectResult(nRet);
    platform::DebugOutputW(
        platform::Format(">>NorVARUVuzEZU<< CONNECT-8 token(%s)\n", m_szProfileToken));
    return 0;
  }

  if (m_pSNVR) {
    std::string enabled = platform::Format(
        ">>VARUvuzEzu<< AF LOGIN OK m_ipcam_index(%d) ProfileToken(%s) m_pSNVR->dwTotalCam(%d) "
        "enableCH(0base): ",
        static_cast<int>(m_ipcam_index), m_szProfileToken, static_cast<int>(m_pSNVR->dwTotalCam));
    const uint32_t total = std::min<uint32_t>(m_pSNVR->dwTotalCam, NVRChannelTable::kMaxChannels);
    for (uint32_t i = 0; i < total; ++i) {
      if (m_pSNVR->entries[i].dwHaveVideo != 0)
        enabled += platform::Format("%d, ", static_cast<int>(i));
    }
    enabled += "\n";
    platform::DebugOutputW(enabled);
  }

  GetChannelInfo();
  platform::DebugOutputW(
      platform::Format(">>NorVARUVuzEZU<< CONNECT-6 token(%s)\n", m_szProfileToken));

  if (AbandonedByRelease()) return 0;
  QueryRtspFormatAndPort();
  if (AbandonedByRelease()) return 0;
  FillRtspUrls();
  platform::DebugOutputW(
      platform::Format(">>NorVARUVuzEZU<< CONNECT-7 token(%s) m_ulRTSPFormat(%d)\n",
                       m_szProfileToken, static_cast<int>(m_ulRTSPFormat)));

  ApplyModelAdjustments();
  ApplyAlarmIO();
  CompleteCapabilityRecord(m_strMacAddress);

  const bool connected = MarkConnectedUnlessReleasing();
  if (connected) m_ptz.SetToken(m_csrfToken, m_cookie);

  const DeviceCapability& cap = m_ObjInfo.stCapability;
  platform::DebugOutputW(platform::Format(
      ">>VARUvuzEzu<< LOGIN OK token(%s) 1way:audio_callback(%d:%d)(support_get_profile2(%d) "
      "I:O(%d:%d) sizeof(cap2)=%d\n",
      m_szProfileToken, static_cast<int>(cap.wAudio1Way), static_cast<int>(cap.wTalkBack),
      static_cast<int>((cap.dwFlagsA2C >> 10) & 1), static_cast<int>(cap.wAlarmInCount),
      static_cast<int>(cap.wAlarmOutCount), static_cast<int>(sizeof(DeviceCapability))));

  if (m_pConnCallback != nullptr) {
    if (connected) {
      ReportConnectResult(0);
      if (m_conn_info.ulConnectMode == 6) SaveDeviceData();
    } else {
      ReportConnectResult(1);
    }
  }
  if (connected && m_bReleaseCore == 0) RegisterWithEventHandler();
  platform::DebugOutputW(
      platform::Format(">>NorVARUVuzEZU<< CONNECT-8 token(%s)\n", m_szProfileToken));
  return 0;
}
