// Core operations the host objects forward to whose own areas have not
// landed yet. Each reports failure until its body is replaced.
#include "core/kestrion_core.h"
#include "ipcamx/attribute_records.h"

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

bool CKestrionCore::StartVideoStreaming(int32_t) {
  return false;  // answered by the live-media operations once they land
}

bool CKestrionCore::CloseStreamHolder(RtspClient*, ipcam_object_callback*) {
  return false;  // answered by the live-media operations once they land
}

bool CKestrionCore::StreamPictureOutput(RtspClient*, ipcam_object_callback*, bool) {
  return false;  // answered by the live-media operations once they land
}

bool CKestrionCore::StreamSetFlag(RtspClient*, int32_t) {
  return false;  // answered by the live-media operations once they land
}

bool CKestrionCore::StreamSetOption(RtspClient*, int32_t, void*) {
  return false;  // answered by the live-media operations once they land
}

bool CKestrionCore::StreamAudioForwarding(ipcam_object_callback*, int32_t) {
  return false;  // answered by the live-media operations once they land
}
