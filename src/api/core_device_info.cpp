// What the recorder is: name and firmware, channel counts, streams, alarm
// I/O, talk-back, model, and per channel its name, abilities and video loss.
#include <algorithm>
#include <cstring>

#include "api/api_call.h"
#include "api/parse_text.h"
#include "core/kestrion_core.h"
#include "platform/debug_output.h"
#include "platform/text.h"

namespace {

constexpr size_t kChannelNameMax = 32;

void LogHttpNull(const char* operation) {
  platform::DebugOutputW(platform::Format(">>VARUvuzEzu<< http NULL error (%s)\n", operation));
}

// A position past the end or a character that is no hex digit counts as 0, so malformed text
// yields zero digits and not an error.
uint32_t HexDigit(const std::string& text, size_t pos) {
  if (pos >= text.size()) return 0;
  const char c = text[pos];
  if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
  return 0;
}

bool ContainsAny(const std::string& text, std::initializer_list<const char*> codes) {
  for (const char* code : codes) {
    if (parse_text::Contains(text, code)) return true;
  }
  return false;
}

}  // namespace

// Returns 1 on success and 0 on failure, the reverse of GetDeviceInfo and GetChannelInfo below.
int32_t CKestrionCore::GetSystemInfo() {
  if (!m_pHttpClient) {
    LogHttpNull("GetSystemInfo");
    return 0;
  }
  m_wChannelTotal = 0;
  const ApiAnswer answer =
      StandardApiCall(m_pHttpClient.get(), "GetSystemInfo", HttpTimeout(), m_csrfToken, m_cookie,
                      L"/API/SystemInfo/Base/Get", std::string());
  if (!answer.ok) return 0;
  DeviceCapability& cap = Capability();
  // Cleared only once an answer has arrived: a failed request keeps the earlier name, while an
  // answer that can't be parsed is replaced by the default name and still reported as failure.
  std::memset(cap.szDeviceName, 0, sizeof(cap.szDeviceName));
  if (m_parser.GetSystemInfoResponse(answer.body, cap) == 0) {
    platform::CopyToField(cap.szDeviceName, sizeof(cap.szDeviceName), "Aurelcast_1");
    platform::DebugOutputW(">>NorIPCamKestrion<< GetDeviceName parse data failed\n");
    return 0;
  }
  return 1;
}

// Returns 0 on success, 1 on failure. GetChannelInfo relies on the stream and channel counts set
// here, so this runs first.
int32_t CKestrionCore::GetDeviceInfo() {
  if (!m_pHttpClient) {
    LogHttpNull("GetDeviceInfo");
    return 1;
  }
  // Zeroed before the request, so a failure at any later step leaves no channel total from an
  // earlier recorder answer.
  m_wChannelTotal = 0;
  const ApiAnswer answer =
      StandardApiCall(m_pHttpClient.get(), "GetDeviceInfo", HttpTimeout(), m_csrfToken, m_cookie,
                      L"/API/Login/DeviceInfo/Get", std::string());
  if (!answer.ok) return 1;

  DeviceCapability& cap = Capability();
  m_dwIPChannelCount = 0;
  m_dwHybridAnalogCount = 0;
  char deviceType[CKestrionHttpParser::kDeviceTypeSize] = {};
  uint16_t talkBack = 0;
  // The parser writes through these pointers straight into the core and its capability record;
  // only the device type and talk-back pass through locals, to be examined first.
  KSDeviceInfoTarget target;
  target.pNumCamera = &cap.num_camera;
  target.pAnalogCount = &m_wAnalogChannelCount;
  target.pIPCount = &m_dwIPChannelCount;
  target.pAlarmInCount = &cap.wAlarmInCount;
  target.pAlarmOutCount = &cap.wAlarmOutCount;
  target.pStreamBits = &m_dwStreamBits;
  target.pMacText = &m_strMacAddress;
  target.pDeviceType = deviceType;
  target.pManufacturer = cap.szManufacturer;
  target.pTalkBack = &talkBack;
  if (m_parser.GetDeviceInfoResponse(answer.body, target) == 0) {
    platform::DebugOutputW(">>NorIPCamKestrion<< login parse data failed\n");
    return 1;
  }

  m_strDeviceType = deviceType;
  // The codes below are lower case, so they are matched against a lower-case copy while
  // m_strDeviceType keeps the recorder's spelling.
  const std::string model = parse_text::Lower(m_strDeviceType);
  m_parser.SetDeviceType(model);
  // The first match wins, and a model matching none keeps the 0 set above. "qmd4534" needs its own
  // entry because it contains neither "qmd534" nor "qmd5".
  if (parse_text::Contains(model, "qmd3234")) {
    m_dwHybridAnalogCount = 16;
  } else if (ContainsAny(model, {"qmd534", "qmd4534"})) {
    m_dwHybridAnalogCount = 8;
  } else if (ContainsAny(model, {"qmd32", "qmt32"})) {
    m_dwHybridAnalogCount = 16;
  } else if (ContainsAny(model, {"qmd5", "qmt5"})) {
    m_dwHybridAnalogCount = 8;
  }
  if (ContainsAny(model, {"nr-thd", "nr-tah", "nr-tkat"})) {
    m_dwSeriesFlag1 = 1;
    m_ulRTSPFormat = 1;
  } else if (parse_text::Contains(model, "twmt276")) {
    m_dwSeriesFlag2 = 1;
    m_ulRTSPFormat = 1;
  }

  if (talkBack != 0) {
    cap.wTalkBack = talkBack;
    ChannelBlock().dwTalkChannelMask = talkBack;
  }
  // Counts the two lowest stream bits: 3 gives 2 streams, 1 or 2 gives 1, and higher bits are
  // ignored.
  m_dwStreamsPerChannel = (m_dwStreamBits & 1u) + ((m_dwStreamBits >> 1) & 1u);
  // Cameras plus IP channels, for example 16 + 8 = 24. GetChannelInfo passes this total to the
  // parser.
  m_wChannelTotal = static_cast<uint16_t>(cap.num_camera + m_dwIPChannelCount);
  return 0;
}

int32_t CKestrionCore::GetChannelInfo() {
  DeviceCapability& cap = Capability();
  // Numbers and names are filled in before the request, so they are there even when it fails. The
  // count is capped at the size of the channel array.
  if (m_dwStreamsPerChannel != 0) {
    const uint32_t named =
        std::min<uint32_t>(m_wProfileChannelTotal, DeviceCapability::kChannelEntries);
    for (uint32_t n = 0; n < named; ++n) {
      cap.channel[n].dwChannel = n;
      platform::CopyToField(cap.channel[n].szName, kChannelNameMax, GetChannelKey(n));
    }
  }
  ChannelBlock().dwPTZChannelMask = 0;
  if (!m_pHttpClient) {
    LogHttpNull("GetChannelInfo");
    return 1;
  }
  const ApiAnswer answer =
      StandardApiCall(m_pHttpClient.get(), "GetChannelInfo", HttpTimeout(), m_csrfToken, m_cookie,
                      L"/API/Login/ChannelInfo/Get", std::string());
  if (!answer.ok) return 1;

  KSChannelInfoTarget target;
  target.pCapability = &cap;
  target.pChannelBlock = &ChannelBlock();
  target.pChannelTable = m_pSNVR.get();
  target.pCameraState = m_EventState.data();
  int32_t parsed;
  {
    // The event thread writes the same camera states, so the parser fills them under their lock.
    // The lock is taken after the request, so network time never holds up event handling.
    std::lock_guard<std::recursive_mutex> guard(m_eventStateLock);
    parsed = m_parser.GetChannelInfoResponse(answer.body, m_wChannelTotal, target);
  }
  if (parsed == 0) {
    platform::DebugOutputW(">>NorIPCamKestrion<< login parse data failed\n");
    return 1;
  }
  return 0;
}

// Fills the fixed fields, then derives the MAC bytes and channel mask from earlier results, so the
// camera count, channel table and audio value must already be in place.
bool CKestrionCore::CompleteCapabilityRecord(const std::string& macText) {
  DeviceCapability& cap = Capability();
  DeviceChannelBlock& block = ChannelBlock();
  cap.dwFixed004 = 401;
  cap.wFixed00A = 2;
  cap.wFixed012 = 0;
  const uint8_t one[4] = {1, 0, 0, 0};
  std::memcpy(cap.byFixed016, one, sizeof(one));
  cap.dwFixed2E0 = 4;
  cap.dwFixed2E4 = 0x40000;
  cap.dwFixed2F4 = 53;
  cap.dwFixed2F8 = 0x40000;
  cap.wFixed9FC = 0x0E01;
  cap.byFixed9FE = 1;
  cap.dwFixedA08 = 0xFF;
  // Or-ed in, so flag bits set earlier survive.
  cap.dwFlagsA20 |= 1u << 27;
  cap.dwFlagsA2C |= 0x400u | 0x20A00u;
  cap.wAudio1Way = block.wAudio1Way;

  // aa:bb:cc:dd:ee:ff; the separators are not looked at.
  for (size_t k = 0; k < sizeof(cap.byMacAddress); ++k) {
    // Each byte takes three characters: for k = 1 in "0a:1b:...", positions 3 and 4 give 0x1b.
    // Text that is too short leaves the remaining bytes 0.
    cap.byMacAddress[k] =
        static_cast<uint8_t>((HexDigit(macText, 3 * k) << 4) | HexDigit(macText, 3 * k + 1));
  }

  uint32_t mask = 0;
  if (m_pSNVR) {
    // The mask has 32 bits, and shifting by 32 or more is undefined, so later channels are not
    // represented. Entries 0 and 2 with video give 0x5.
    const uint32_t count = std::min<uint32_t>(m_pSNVR->dwTotalCam, 32);
    for (uint32_t n = 0; n < count; ++n) {
      if (m_pSNVR->pEntries[n].dwHaveVideo != 0) mask |= 1u << n;
    }
  } else {
    // Without a channel table every counted camera is taken as present: 4 cameras give 0xF.
    const uint32_t count = std::min<uint32_t>(cap.num_camera, 32);
    for (uint32_t n = 0; n < count; ++n) mask |= 1u << n;
  }
  block.dwChannelMask = mask;
  block.dwFixed20 = 1;
  return true;
}
