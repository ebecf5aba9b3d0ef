// The SDK and sound library exports the plug-in's code links against, as
// failing stand-ins: no fuzz target reaches talk-back or a sound handle.
#include "ipcamx/ks_sdk.h"
#include "ipcamx/sound.h"

extern "C" {

void* ks_create_device() {
  return nullptr;
}
int32_t ks_device_login_ex(void*) {
  return -1;
}
int32_t ks_get_device_type(void*) {
  return 0;
}
uint8_t ks_has_ability(void*, const char*) {
  return 0;
}
void* ks_start_talk_to_channel(void*, const char*, KSTalkCallback, void*) {
  return nullptr;
}
int32_t ks_stop_talk(void*) {
  return -1;
}
int32_t ks_device_logout(void*) {
  return -1;
}
int32_t ks_destroy_device(void*) {
  return -1;
}
void NorDSound_FreeDSound(void** handle) {
  if (handle != nullptr) *handle = nullptr;
}

}  // extern "C"
