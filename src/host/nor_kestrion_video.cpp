#include "host/nor_kestrion_video.h"

#include <cstddef>
#include <cstring>

#include "host/host_call_guard.h"
#include "host/nor_kestrion_object.h"
#include "ipcamx/conn_info.h"
#include "ipcamx/query_records.h"
#include "ipcamx/stream_profile.h"
#include "ipcamx/video_setting.h"
#include "platform/debug_output.h"

namespace {

// Copies the bytes because the address may not be aligned for a 32-bit read; the value is in the
// machine's byte order.
uint32_t ReadU32(const uint8_t* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof(value));
  return value;
}

// Host records carry no alignment promise: each is copied into a local
// record, worked on there and copied back.
template <typename Record>
Record LoadRecord(const uint8_t* at) {
  // Left uninitialised because the copy fills it whole; Record must be trivially copyable.
  Record record;
  std::memcpy(&record, at, sizeof(record));
  return record;
}

template <typename Record>
void StoreRecord(uint8_t* at, const Record& record) {
  std::memcpy(at, &record, sizeof(record));
}

// Where command 328 puts its answer in the host's record.
constexpr size_t kSettingOffset = 0x28;
// Where the setting to write starts in the host's record for command 327.
constexpr size_t kWantedSettingOffset = 0x10;

}  // namespace

CNorKestrionVideo::CNorKestrionVideo(CNorKestrionObject* root) : m_pRoot(root) {}

CKestrionCore* CNorKestrionVideo::Core() const {
  return m_pRoot != nullptr ? m_pRoot->Core() : nullptr;
}

bool CNorKestrionVideo::Extend(int32_t type, void* data, int32_t) {
  return GuardHostCall(m_pRoot, false, [&] {
    if (data == nullptr) {
      platform::DebugPrintW(
          ">>NorIPCamKestrion<< CNorKestrionVideo::Extend failed NULL data, type(%d)\n", type);
      return false;
    }
    CKestrionCore* core = Core();
    if (core == nullptr) return false;
    return RunExtend(core, type, static_cast<uint8_t*>(data));
  });
}

bool CNorKestrionVideo::RunExtend(CKestrionCore* core, int32_t type, uint8_t* data) {
  const int32_t channel = core->CameraIndex();
  switch (type) {
    case 22:
    case 336:
      return core->RegetKeyFrame();
    case 91: {
      auto request = LoadRecord<CameraAttributeRecord>(data);
      const bool ok = GetCameraAttributeExtra(&request, channel);
      StoreRecord(data, request);
      platform::DebugPrintW(
          ">>NorVARuvuzEZU<< GetCameraAttributeExtra m_ipcam_index(%d) option_no(%d) enable(%d) "
          "value(%d)range(%d)default(%d)\n",
          channel, static_cast<int>(request.option_no), static_cast<int>(request.enable),
          static_cast<int>(request.value), static_cast<int>(request.minimum),
          static_cast<int>(request.default_value));
      return ok;
    }
    case 92:
      return SetCameraAttributeExtra(LoadRecord<CameraAttributeRecord>(data), channel);
    case 111:  // CMD_VS_SET_CAM_RES
      return SetCamRes(LoadRecord<SetCamResRequest>(data));
    case 174: {
      auto info = LoadRecord<CamRes2Info>(data);
      const bool ok = core->GetCameraRes2(&info);
      StoreRecord(data, info);
      return ok;
    }
    case 317: {
      uint32_t count = 0;
      StreamProfile* profiles = nullptr;
      if (!core->GetProfileList(&count, &profiles)) return false;
      std::memcpy(data + offsetof(ProfileListRequest, count), &count, sizeof(count));
      std::memcpy(data + offsetof(ProfileListRequest, profiles), &profiles, sizeof(profiles));
      return true;
    }
    case 327: {
      const auto wanted = LoadRecord<VideoSetting>(data + kWantedSettingOffset);
      return core->SetVideoSetting(&wanted);
    }
    case 328: {
      VideoSetting setting;
      std::memset(&setting, 0, sizeof(setting));
      setting.camera_index = static_cast<int32_t>(ReadU32(data + 0x10));
      int32_t bitrates[VideoSetting::kMaxStreams] = {};
      int32_t modes[VideoSetting::kMaxStreams] = {};
      const bool ok = core->GetVideoSetting(&setting, bitrates, modes);
      StoreRecord(data + kSettingOffset, setting);
      return ok;
    }
    case 335: {
      const bool ok = core->GetStreamSetting(data);
      const IPCamXConnInfo& info = core->ConnInfo();
      platform::DebugPrintA(
          ">>VARUVUZEzu<< <GET_INI> AF NR_T Series Get ProfileINI IP(%.*s) Ret(%d) "
          "InputLength(%d) NeedLength(%d)\n",
          static_cast<int>(strnlen(info.szIP, sizeof(info.szIP))), info.szIP, ok ? 1 : 0,
          static_cast<int>(ReadU32(data + offsetof(StreamSettingRequest, InputLength))),
          static_cast<int>(ReadU32(data + offsetof(StreamSettingRequest, NeedLength))));
      return ok;
    }
    default:
      return true;
  }
}

bool CNorKestrionVideo::GetStoredValue(int32_t* out, int32_t, int32_t) {
  // A null out is skipped and still answered with true. Until SetStoredValue is called the value
  // is 4.
  if (out != nullptr) *out = m_nStoredValue;
  return true;
}

bool CNorKestrionVideo::SetStoredValue(int32_t value, int32_t, int32_t) {
  m_nStoredValue = value;
  return true;
}

bool CNorKestrionVideo::SetCameraAttribute(uint32_t low, uint32_t high, int32_t channel, int32_t) {
  return GuardHostCall(m_pRoot, false, [&] {
    CKestrionCore* core = Core();
    if (core == nullptr) return false;
    ColorAttribute attribute;
    static_assert(sizeof(attribute) == sizeof(low) + sizeof(high));
    std::memcpy(reinterpret_cast<uint8_t*>(&attribute), &low, sizeof(low));
    std::memcpy(reinterpret_cast<uint8_t*>(&attribute) + sizeof(low), &high, sizeof(high));
    return core->SetCameraAttribute(channel, attribute, false);
  });
}

bool CNorKestrionVideo::GetCameraAttribute(ColorAttribute* out, uint8_t useDefault, int32_t channel,
                                           int32_t) {
  return GuardHostCall(m_pRoot, false, [&] {
    if (out == nullptr) return false;
    if (useDefault != 0) {
      out->brightness = 128;
      out->contrast = 128;
      out->hue = 128;
      out->saturation = 128;
      out->sharpness = 128;
      return true;
    }
    platform::DebugOutputW(">>VARUvuzEzu<< CNorKestrionVideo::GetCameraAttribute\n");
    CKestrionCore* core = Core();
    if (core == nullptr) return false;
    uint32_t presence = 0;
    return core->GetCameraAttribute(channel, out, &presence, false);
  });
}

bool CNorKestrionVideo::RequestKeyFrame(int32_t, int32_t) {
  return GuardHostCall(m_pRoot, false, [&] {
    CKestrionCore* core = Core();
    return core != nullptr && core->RegetKeyFrame();
  });
}

bool CNorKestrionVideo::GetCameraAttributeExtra(CameraAttributeRecord* request, int32_t channel) {
  // Asks for the core again, so a release that has begun since Extend fetched it makes this call
  // answer false.
  CKestrionCore* core = Core();
  if (core == nullptr) return false;
  // The cache receives a way to read from the core and fills in the request itself; the lambda's
  // references last only for this call.
  return m_attributeCache.Get(request, [&](ColorAttribute* values, uint32_t* presence) {
    return core->GetCameraAttribute(channel, values, presence, true);
  });
}

bool CNorKestrionVideo::SetCameraAttributeExtra(const CameraAttributeRecord& request,
                                                int32_t channel) {
  CKestrionCore* core = Core();
  if (core == nullptr) return false;
  // Takes a reader as well as a writer, because the request carries one option while the core is
  // written with a whole ColorAttribute.
  return m_attributeCache.Set(
      request,
      [&](ColorAttribute* values, uint32_t* presence) {
        return core->GetCameraAttribute(channel, values, presence, true);
      },
      [&](const ColorAttribute& values) {
        return core->SetCameraAttribute(channel, values, true);
      });
}

bool CNorKestrionVideo::MakeCamResParams(const SetCamResRequest& request,
                                         const VideoSetting& current,
                                         const int32_t* currentBitrates, int32_t channel,
                                         CKestrionCore::StreamConfigParams* out) {
  // Uses only its arguments and leaves out untouched on failure. gop goes through as requested,
  // even when it is 0, unlike the values below that have a fallback.
  const uint32_t stream = request.stream_no;
  // The sign is tested before the cast: a count of -1 would become 4294967295 and let every stream
  // number pass. The kMaxStreams bound keeps the array accesses below in range.
  if (current.stream_count < 0 || stream >= static_cast<uint32_t>(current.stream_count) ||
      stream >= VideoSetting::kMaxStreams) {
    return false;
  }
  const VideoStreamSetting& now = current.stream[stream];
  // This is the current mode, not the requested one, and it decides which frame rate and bitrate
  // serve as fallbacks.
  const bool variable = now.rate_control == 1;

  int32_t codec = request.video_type;
  // Codes 2, 3 and 4 are taken as asked. Otherwise the current codec is translated: a request of 0
  // on a stream with codec_id 28 gives 4. An unlisted codec_id leaves the requested value as it
  // is.
  if (codec != 2 && codec != 3 && codec != 4) {
    switch (now.codec_id) {
      case 6:
      case 25:
        codec = 3;
        break;
      case 28:
      case 29:
        codec = 4;
        break;
      case 5:
        codec = 2;
        break;
      default:
        break;
    }
  }
  int32_t width = request.width;
  int32_t height = request.height;
  // The two sides are kept or replaced together: a request of 1280 by 0 takes both from the
  // current setting, so sizes are never mixed.
  if (width == 0 || height == 0) {
    width = now.width;
    height = now.height;
  }
  int32_t fps = request.fps;
  // A stream in variable mode supplies vbr_fps even when the request switches it to the other
  // mode.
  if (fps == 0) fps = variable ? now.vbr_fps : now.cbr_fps;
  int32_t bitrate = request.bitrate;
  if (bitrate == 0) bitrate = variable ? now.vbr_bitrate : now.cbr_bitrate;

  int32_t rateControl = request.rate_control;
  if (rateControl != 1 && rateControl != 2) {
    // The setting and the request number the modes the other way round: a current 1 becomes 2, a
    // current 2 becomes 1, and anything else becomes 0.
    rateControl = variable ? 2 : (now.rate_control == 2 ? 1 : 0);
  }
  const int32_t quality =
      request.quality <= 5 ? static_cast<int32_t>(request.quality) : now.quality;

  *out = CKestrionCore::StreamConfigParams{
      channel, static_cast<int32_t>(stream), codec,  width, height, fps, request.gop, rateControl,
      bitrate, currentBitrates[stream],      quality};
  return true;
}

bool CNorKestrionVideo::SetCamRes(const SetCamResRequest& request) {
  CKestrionCore* core = Core();
  if (core == nullptr) return false;
  VideoSetting current;
  // The read's result is not tested. If it fills nothing, stream_count stays 0 and
  // MakeCamResParams refuses every stream number.
  std::memset(&current, 0, sizeof(current));
  int32_t bitrates[VideoSetting::kMaxStreams] = {};
  int32_t modes[VideoSetting::kMaxStreams] = {};
  core->GetVideoSetting(&current, bitrates, modes);
  platform::DebugPrintW(
      ">>NorVARuvuzEZU<< CMD_VS_SET_CAM_RES command param cam:stream(%d:%d) Video_type(%d)\n",
      current.camera_index, static_cast<int>(request.stream_no),
      static_cast<int>(request.video_type));

  CKestrionCore::StreamConfigParams params{};
  if (!MakeCamResParams(request, current, bitrates, core->CameraIndex(), &params)) {
    platform::DebugOutputW(">>VARuvuzEzu<< CMD_VS_SET_CAM_RES stream_no error\n");
    return false;
  }
  // The stream's data is invalidated only after the core has accepted the write; a refused change
  // leaves it as it was.
  if (!core->SetStreamConfig(params)) return false;
  core->InvalidateStreamData(params.stream);
  return true;
}
