// Stream settings of the connection's camera: the read through the
// recorder-wide stream-data cache, the condensed one-stream view and the
// stream-by-stream write.
#include <cstring>
#include <mutex>

#include "api/api_call.h"
#include "api/log_text.h"
#include "config/video_setting_parser.h"
#include "core/kestrion_core.h"
#include "entry/ks_global_data.h"
#include "ipcamx/video_setting.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/text.h"

namespace {

// Greatest age, in milliseconds, at which a shared answer is still used in place of a new request.
constexpr uint32_t kStreamDataFreshMs = 5000;

// Indexed by stream, 0 for main and 1 for sub; the same number gives the stream's bit in
// m_dwStreamBits as 1 << s.
const wchar_t* const kStreamGetPaths[2] = {L"/API/StreamConfig/MainStream/Get",
                                           L"/API/StreamConfig/SubStream/Get"};
const wchar_t* const kStreamSetPaths[2] = {L"/API/StreamConfig/MainStream/Set",
                                           L"/API/StreamConfig/SubStream/Set"};

// Called with the shared-data lock held.
bool SlotFresh(const CKestrionCore* core, int s) {
  const KSGlobalDataItem* item = CKSGlobalData::FindEntry(core);
  if (item == nullptr) return false;
  const KSStreamDataSlot& slot = item->slot[s];
  // A stamp of 0 marks a slot without usable data. The age is cut to 32 bits, so it stays right
  // when a 32-bit tick count wraps: a stamp of 0xFFFFFF00 read at 0x100 is 512 ms old.
  return slot.stamp != 0 && slot.data != nullptr &&
         static_cast<uint32_t>(platform::TickCount() - slot.stamp) <= kStreamDataFreshMs;
}

// The first non-zero of the candidates, else fallback.
int32_t FirstNonZero(std::initializer_list<int32_t> candidates, int32_t fallback) {
  // Zero stands for a value the host did not give; the order of the candidates is the order of
  // preference.
  for (const int32_t value : candidates) {
    if (value != 0) return value;
  }
  return fallback;
}

}  // namespace

bool CKestrionCore::GetVideoSetting(VideoSetting* setting, int32_t* bitrateOut, int32_t* modeOut) {
  if (setting == nullptr || bitrateOut == nullptr || modeOut == nullptr) return false;
  platform::DebugPrintW(">>VARUvuzEzu<< CKestrionCore::GetVideoSetting camtoken(%s)\n",
                        m_szProfileToken);
  setting->camera_index = m_ipcam_index;
  setting->stream_count = 0;

  for (int s = 0; s < 2; ++s) {
    if ((m_dwStreamBits & (1u << s)) == 0) continue;
    const int32_t k = setting->stream_count;

    {
      CKSCachedStreamData cached = CKSGlobalData::FindCachedStreamData(this, s);
      if (cached.HoldsLock() && SlotFresh(this, s)) {
        KSStreamDataSlot* slot = &CKSGlobalData::FindEntry(this)->slot[s];
        const int32_t ret = GetVideoSettingResponse(*setting, k, std::string_view(), slot,
                                                    modeOut + k, bitrateOut + k);
        cached.Release();
        if (ret == 1) ++setting->stream_count;
        platform::DebugOutputW(
            s == 0 ? ">>VARUvuzEzu<< CKestrionCore::GetVideoSetting MAIN stream data by CACHE \n"
                   : ">>VARUvuzEzu<< CKestrionCore::GetVideoSetting SUB stream data by CACHE\n");
        continue;
      }
    }

    ++setting->stream_count;
    const ApiAnswer answer = SendApiRequest(HttpClient(), HttpTimeout(), m_csrfToken, m_cookie,
                                            kStreamGetPaths[s], std::string());
    if (!answer.ok) {
      platform::DebugPrintW(">>VARUvuzEzu<< http request excep error (GetVideoSetting) (%s)\n",
                            platform::WideToUtf8(kStreamGetPaths[s]).c_str());
      return false;
    }
    int32_t ret = 0;
    {
      // The slot is written only under the lock, and lives only while it is
      // held (a release elsewhere may remove the entry).
      std::lock_guard<std::recursive_mutex> guard(CKSGlobalData::Lock());
      KSStreamDataSlot* slot = nullptr;
      CKSGlobalData::PrepareStreamDataSlot(this, s, &slot);
      ret = GetVideoSettingResponse(*setting, k, answer.body, slot, modeOut + k, bitrateOut + k);
      const VideoStreamSetting& entry = setting->stream[k];
      platform::DebugPrintW(
          ">>NorVARUVuzEZU<< CKestrionCore::GetVideoSetting nRet(%d) camtoken(%s) "
          "pSetting->camera_index(%d) stream(%d), codecID(%d) w:h(%d:%d) fps(V:C %d:%d) "
          "quality(%d)\n",
          ret, m_szProfileToken, setting->camera_index, s, entry.codec_id, entry.width,
          entry.height, entry.cbr_fps, entry.vbr_fps, entry.quality);
      CKSGlobalData::StampStreamData(this, s);
    }
    if (ret <= 0) {
      platform::DebugPrintW(">>VARUvuzEzu<< parse response failed (GetVideoSetting) ret = (%d)\n",
                            ret);
      return false;
    }
  }
  return true;
}

// Condenses one stream of GetVideoSetting into info. The caller sets info->stream_no beforehand;
// it selects the entry and is repeated in stream_no_out.
bool CKestrionCore::GetCameraRes2(CamRes2Info* info) {
  if (info == nullptr) return false;
  VideoSetting setting;
  std::memset(&setting, 0, sizeof(setting));
  int32_t bitrates[VideoSetting::kMaxStreams] = {};
  int32_t modes[VideoSetting::kMaxStreams] = {};
  if (!GetVideoSetting(&setting, bitrates, modes)) {
    platform::DebugOutputW(
        ">>VARUvuzEzu<< CKestrionCore::GetCameraRes2 return FALSE - GetVideoSetting failed\n");
    return false;
  }
  // Entries from stream_count on were not filled. With one stream in use, stream_no 0 is the sole
  // valid choice.
  if (info->stream_no >= static_cast<uint32_t>(setting.stream_count)) {
    platform::DebugPrintW(
        ">>VARUvuzEzu<< CKestrionCore::GetCameraRes2 return FALSE - error stream no. (%d) "
        "streamcount(%d)\n",
        static_cast<int>(info->stream_no), setting.stream_count);
    return false;
  }
  const VideoStreamSetting& entry = setting.stream[info->stream_no];
  info->codec_type = CamRes2CodecType(entry.codec_id);
  info->reserved_11 = 0;
  info->width = static_cast<uint16_t>(entry.width);
  info->height = static_cast<uint16_t>(entry.height);
  info->gop = static_cast<uint16_t>(entry.gop);
  info->quality = static_cast<uint32_t>(entry.quality);
  info->stream_no_out = info->stream_no;
  info->reserved_32 = 0;
  // The two records number the modes the other way round: 1 in the entry is 2 in info. The mode
  // also decides which frame rate is taken, and cbr_bitrate is written in the second branch alone.
  if (entry.rate_control == 1) {
    info->rate_control = 2;
    info->fps = static_cast<uint16_t>(NormalFps(entry.vbr_fps));
  } else {
    info->rate_control = 1;
    info->fps = static_cast<uint16_t>(NormalFps(entry.cbr_fps));
    info->cbr_bitrate = static_cast<uint16_t>(entry.cbr_bitrate);
  }
  info->vbr_bitrate = static_cast<uint16_t>(entry.vbr_bitrate);
  platform::DebugPrintW(
      ">>VARUvuzEzu<< GetCamRes2 Cam(%d) Stream(%d) Width(%d) Height(%d) qp(%d) \n",
      static_cast<int>(info->camera), static_cast<int>(info->stream_no), info->width, info->height,
      static_cast<int>(info->quality));
  return true;
}

bool CKestrionCore::SetVideoSetting(const VideoSetting* wanted) {
  if (wanted == nullptr) return false;
  VideoSetting current;
  std::memset(&current, 0, sizeof(current));
  int32_t bitrates[VideoSetting::kMaxStreams] = {};
  int32_t modes[VideoSetting::kMaxStreams] = {};
  if (!GetVideoSetting(&current, bitrates, modes)) return false;

  for (int s = 0; s < 2; ++s) {
    const VideoStreamSetting& want = wanted->stream[s];
    const VideoStreamSetting& now = current.stream[s];
    platform::DebugPrintW(
        ">>NorVARuvuzEZU<< SetVideoSetting command param streamCount=%d cam:stream(%d:%d) "
        "codecType(%d)\n",
        wanted->stream_count, current.camera_index, s, want.codec_id);
    if ((m_dwStreamBits & (1u << s)) == 0) continue;
    if (wanted->stream_count < s + 1) return true;

    StreamConfigParams params{};
    const bool knownCodec = WriteCodecFromCodecId(want.codec_id) != 0;
    params.codec = WriteCodecFromCodecId(knownCodec ? want.codec_id : now.codec_id);
    params.width = want.width;
    params.height = want.height;
    if (want.width == 0 || want.height == 0) {
      params.width = now.width;
      params.height = now.height;
    }
    int32_t fps = 0;
    if (want.rate_control == 1) {
      params.rate_control = 2;
      params.custom_bitrate =
          FirstNonZero({want.vbr_bitrate, want.cbr_bitrate, want.alt_bitrate_2, want.alt_bitrate_1},
                       now.vbr_bitrate);
      fps = FirstNonZero({want.vbr_fps, want.cbr_fps, want.alt_fps_2, want.alt_fps_1}, now.vbr_fps);
    } else if (want.rate_control == 2) {
      params.rate_control = 1;
      params.custom_bitrate =
          FirstNonZero({want.cbr_bitrate, want.vbr_bitrate, want.alt_bitrate_2, want.alt_bitrate_1},
                       now.cbr_bitrate);
      fps = FirstNonZero({want.cbr_fps, want.vbr_fps, want.alt_fps_2, want.alt_fps_1}, now.cbr_fps);
    } else {
      params.rate_control = now.rate_control == 1 ? 2 : (now.rate_control == 2 ? 1 : 0);
    }
    fps = NormalFps(fps);
    if (fps == 0) {
      platform::DebugPrintW(
          ">>VARuvuzEzu<< SetVideoSetting FPS error local_set(%d:%d:%d:%d) device(%d)\n",
          want.alt_fps_2, want.alt_fps_1, want.vbr_fps, want.cbr_fps, now.alt_fps_2);
    }
    params.fps = fps;
    params.gop = want.gop;
    if (want.gop == 0) {
      platform::DebugPrintW(
          ">>VARuvuzEzu<< SetVideoSetting GOP=0 NO SET GOP ON DEVICE local_set(%d) device(%d)\n",
          want.gop, now.gop);
    }
    params.camera_index = m_szProfileToken[0] != '\0' ? m_ipcam_index.load() : wanted->camera_index;
    params.stream = s;
    params.quality = want.quality;
    params.bitrate = bitrates[s];
    if (SetStreamConfig(params)) InvalidateStreamData(s);
  }
  return true;
}

bool CKestrionCore::SetStreamConfig(StreamConfigParams params) {
  if (HttpClient() == nullptr) {
    platform::DebugOutputW(">>VARUvuzEzu<< http NULL error\n");
    return false;
  }
  if (params.stream != 0 && params.stream != 1) return false;
  if ((m_dwStreamBits & (1u << params.stream)) == 0) return false;
  bool rateControlValid = true;
  const std::string key = params.camera_index >= 0
                              ? GetChannelKey(static_cast<uint32_t>(params.camera_index))
                              : std::string();
  const std::optional<std::string> body = BuildStreamConfigBody(params, key, &rateControlValid);
  if (!body) {
    platform::DebugOutputW(">>VARuvuzEzu<< SetStreamConfig nCodec error\n");
    return false;
  }
  if (!rateControlValid) {
    platform::DebugOutputW(">>VARuvuzEzu<< SetStreamConfig Bitrate control error\n");
  }
  // A camera the profile list does not name has no key to write under.
  if (key.empty()) {
    platform::DebugPrintW(">>VARuvuzEzu<< SetStreamConfig no channel key cam(%d)\n",
                          params.camera_index);
    return false;
  }
  platform::DebugPrintA(
      ">>NorIPCamKestrion<< B4 SetStreamConfig cam.stream(%d.%d) straContent(%s)\n",
      params.camera_index, params.stream, body->c_str());
  const wchar_t* path = kStreamSetPaths[params.stream];
  const ApiAnswer answer =
      SendApiRequest(HttpClient(), HttpTimeout(), m_csrfToken, m_cookie, path, *body);
  if (!answer.ok) {
    platform::DebugPrintW(">>VARUvuzEzu<< http request excep error (SetStreamConfig) (%s)\n",
                          platform::WideToUtf8(path).c_str());
    return false;
  }
  platform::DebugPrintW(
      ">>NorIPCamKestrion<< SetStreamConfig cam.stream(%d.%d) responseCode(%d) response(%s)\n",
      params.camera_index, params.stream, static_cast<int>(answer.status),
      LogText(answer.body).c_str());
  return true;
}

// Shared data is filed under the connection, so this affects the given stream of this connection's
// entry.
bool CKestrionCore::InvalidateStreamData(int32_t stream) {
  return CKSGlobalData::InvalidateStreamData(this, stream);
}
