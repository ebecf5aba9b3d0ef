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
