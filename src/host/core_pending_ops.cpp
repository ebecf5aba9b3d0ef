// Core operations the host objects forward to whose own areas have not
// landed yet. Each reports failure until its body is replaced.
#include "core/kestrion_core.h"
#include "ipcamx/attribute_records.h"

bool CKestrionCore::GetVideoSetting(VideoSetting*, int32_t*, int32_t*) {
  return false;  // answered by the configuration operations once they land
}

bool CKestrionCore::SetVideoSetting(const VideoSetting*) {
  return false;  // answered by the configuration operations once they land
}

bool CKestrionCore::GetCameraRes2(CamRes2Info*) {
  return false;  // answered by the configuration operations once they land
}

bool CKestrionCore::SetStreamConfig(StreamConfigParams) {
  return false;  // answered by the configuration operations once they land
}

bool CKestrionCore::InvalidateStreamData(int32_t) {
  return false;  // answered by the configuration operations once they land
}

bool CKestrionCore::GetCameraAttribute(int32_t, ColorAttribute*, uint32_t*, bool) {
  return false;  // answered by the configuration operations once they land
}

bool CKestrionCore::SetCameraAttribute(int32_t, ColorAttribute, bool) {
  return false;  // answered by the configuration operations once they land
}

bool CKestrionCore::RegetKeyFrame() {
  return false;  // answered by the configuration operations once they land
}

bool CKestrionCore::GetMotionSetting(int32_t*, int32_t*, uint8_t*) {
  return false;  // answered by the configuration operations once they land
}

bool CKestrionCore::SetMotionSetting(const uint8_t*, bool, int32_t) {
  return false;  // answered by the configuration operations once they land
}

bool CKestrionCore::GetRecordConfig(int32_t, uint32_t*, uint32_t*, uint8_t*) {
  return false;  // answered by the configuration operations once they land
}

bool CKestrionCore::SetRecordConfig(int32_t, uint32_t) {
  return false;  // answered by the configuration operations once they land
}

bool CKestrionCore::SetDeviceName(const char*) {
  return false;  // answered by the configuration operations once they land
}

bool CKestrionCore::GetStreamSetting(void*) {
  return false;  // answered by the stream capability query once it lands
}

bool CKestrionCore::GetPTZInfo(PTZInfo*, int32_t) {
  return false;  // answered by the PTZ controller once it lands
}

bool CKestrionCore::PTZCommand(const PTZAction*) {
  return false;  // answered by the PTZ controller once it lands
}

bool CKestrionCore::StartAudioSending() {
  return false;  // answered by the audio sending operations once they land
}

bool CKestrionCore::StopAudioSending() {
  return false;  // answered by the audio sending operations once they land
}

bool CKestrionCore::AudioSessionTableExists() {
  return false;  // answered by the audio sending operations once they land
}
