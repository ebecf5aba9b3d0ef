// The connection's profile list: one profile per channel and stream, read
// from the recorder's main-stream and sub-stream configuration.
#include <cstring>
#include <new>

#include "api/api_call.h"
#include "api/log_text.h"
#include "core/kestrion_core.h"
#include "platform/debug_output.h"
#include "platform/text.h"

namespace {

// One configuration request: bit is tested against m_dwStreamBits to see whether the stream is in
// use, and main selects the parser call and the analog count.
struct StreamQuery {
  uint32_t bit;
  const wchar_t* path;
  bool main;
};

constexpr StreamQuery kStreamQueries[] = {
    {1u, L"/API/StreamConfig/MainStream/Get", true},
    {2u, L"/API/StreamConfig/SubStream/Get", false},
};

}  // namespace

// Rebuilds the profile list from the recorder. The old list is dropped before the first request,
// so a failed request leaves a new list that may be partly filled. An answer that does not parse
// is logged and the next stream is still read; the result stays true.
bool CKestrionCore::GetStreamConfig() {
  CKSHttpClient* client = m_pHttpClient.get();
  if (client == nullptr) {
    platform::DebugOutputW(">>VARUvuzEzu<< http NULL error (GetStreamConfig)\n");
    return false;
  }
  client->SetTimeout(ApiTimeout(HttpTimeout()));
  client->SetToken(m_csrfToken, m_cookie);

  const uint32_t channels = Capability().num_camera;
  const uint32_t streams = m_dwStreamsPerChannel;
  m_pProfiles.reset();
  m_nProfileCount = 0;
  // GetChannelKey steps through the list by streams per camera: four channels with two streams
  // make 8 profiles, and camera 2 is looked up at index 4.
  const uint32_t count = channels * streams;
  if (count == 0) return true;
  m_pProfiles.reset(new (std::nothrow) StreamProfile[count]());
  if (!m_pProfiles) return false;
  // Set after the allocation has succeeded, so the count never exceeds what m_pProfiles holds.
  m_nProfileCount = count;

  m_dwAudioChannelMask = 0;
  ChannelBlock().wAudio1Way = 0;
  if (!m_pSNVR) m_pSNVR = std::make_unique<KSChannelTable>();

  const uint32_t mainAnalog =
      m_dwHybridAnalogCount > 0 ? m_dwHybridAnalogCount : m_wAnalogChannelCount;
  // With m_dwSeriesFlag2 set, the sub stream treats all channels as analog; otherwise it uses the
  // main stream's count.
  const uint32_t subAnalog = m_dwSeriesFlag2 != 0 ? channels : mainAnalog;
  const uint32_t ipCount = m_dwIPChannelCount;

  for (const StreamQuery& query : kStreamQueries) {
    if ((m_dwStreamBits & query.bit) == 0) continue;
    if (!client->CreateRequest(query.path, 1, std::string(), std::wstring(), 0)) {
      platform::DebugOutputW(
          platform::Format(">>VARUvuzEzu<< http request excep error (GetStreamConfig) (%s)",
                           platform::WideToUtf8(query.path).c_str()));
      client->CloseRequest();
      return false;
    }
    // This is a view and not a copy: the client must keep the response unchanged until the parser
    // below has finished, so no other request may start on it before then.
    const std::string_view body = client->ResponseBody();
    client->CloseRequest();

    KSStreamConfigTarget target;
    target.pProfiles = m_pProfiles.get();
    target.dwProfileCount = m_nProfileCount;
    target.dwChannels = channels;
    target.dwStreams = streams;
    target.dwIPCount = ipCount;
    target.pChannelTable = m_pSNVR.get();
    target.pAudioMask = &m_dwAudioChannelMask;
    int32_t ret;
    if (query.main) {
      target.dwAnalogCount = mainAnalog;
      target.pTotalCount = &m_wProfileChannelTotal;
      target.pAnalogTotal = &m_wProfileChannelAnalog;
      ret = m_parser.ERMGetMainStreamConfigResponse(body, target);
    } else {
      target.dwAnalogCount = subAnalog;
      ret = m_parser.ERMGetSubStreamConfigResponse(body, target);
    }
    if (ret <= 0) {
      platform::DebugOutputW(platform::Format(
          ">>VARUvuzEzu<< parse response failed (GetStreamConfig) [profile list] ret = (%d)", ret));
    }
  }

  m_wProfileChannelNetwork =
      m_wProfileChannelTotal > m_wProfileChannelAnalog
          ? static_cast<uint16_t>(m_wProfileChannelTotal - m_wProfileChannelAnalog)
          : 0;
  if (m_dwAudioChannelMask != 0) ChannelBlock().wAudio1Way = 0xFFFF;
  return true;
}

// Derives the key from the token of the camera's first profile by cutting its last two characters,
// so "CH3_0" gives "CH3". An empty string means that there is no list, the camera is beyond it or
// its token is too short; callers take it as an unknown camera.
std::string CKestrionCore::GetChannelKey(uint32_t camera) const {
  const uint32_t streams = m_dwStreamsPerChannel;
  if (!m_pProfiles || streams == 0) return std::string();
  // Multiplied in 64 bits, so a huge camera number cannot wrap round to a valid index.
  const uint64_t index = uint64_t{camera} * streams;
  if (index >= m_nProfileCount) return std::string();
  const StreamProfile& profile = m_pProfiles[index];
  const size_t length = strnlen(profile.profile_token, sizeof(profile.profile_token));
  if (length < 2) return std::string();
  return std::string(profile.profile_token, length - 2);
}
