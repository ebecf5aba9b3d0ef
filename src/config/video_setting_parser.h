// The recorder's stream-configuration answer read into the host's
// video-setting record, and the one-stream write built from its values.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/kestrion_core.h"
#include "entry/ks_global_data.h"
#include "ipcamx/video_setting.h"

// The "data" object of a stream-configuration answer as a cache slot keeps
// it: every channel of the recorder at once.
class CKSStreamConfigData : public CKSStreamData {
 public:
  explicit CKSStreamConfigData(Json::Value data) : m_data(std::move(data)) {}
  const Json::Value& Data() const { return m_data; }

 private:
  Json::Value m_data;
};

// Fills stream entry k of setting for camera setting.camera_index. The "data"
// object comes from the slot when it holds one, else from text, and then the
// slot (when given; written only under the shared-data lock) keeps it.
// modeOut and bitrateOut point at this entry's places (may be null).
// 1, or -1 not JSON, -2 result not success, -3 no data, -4 codec, -5 no such
// camera, -6 resolution, -8 fps, -9 rate control or bit-rate mode, -10
// unknown bit-rate mode, -12 user-defined without a custom bit rate; also -5
// for an entry index outside the record.
int32_t GetVideoSettingResponse(VideoSetting& setting, int32_t k, std::string_view text,
                                KSStreamDataSlot* slot, int32_t* modeOut, int32_t* bitrateOut);

// Quality words of an answer: 1 highest .. 5 lowest, 3 for any other word.
int32_t QualityFromText(std::string_view text);
// The write's member for quality q (no form for "lowest"; others Medium).
const char* QualityMember(int32_t quality);

// The body of one stream write under channel key, or nothing for a codec
// the write has no text for. Rate controls other than 1 and 2 are sent as
// "VBR" (rateControlValid tells).
std::optional<std::string> BuildStreamConfigBody(const CKestrionCore::StreamConfigParams& params,
                                                 const std::string& key, bool* rateControlValid);

// Codec of the host's record (5, 6/25, 28/29) in the write's numbering (2, 3,
// 4); 0 for any other.
int32_t WriteCodecFromCodecId(int32_t codecId);
// Codec of the condensed record: 4 H.265, 3 H.264, 2 MJPEG, 1 for 12, else 0.
uint8_t CamRes2CodecType(int32_t codecId);
// Frame rates above 1000 are stored in thousandths.
int32_t NormalFps(int32_t fps);
