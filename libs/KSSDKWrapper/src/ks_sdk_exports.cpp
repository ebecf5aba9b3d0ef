// The SDK's exports: thin wrappers that never let an exception out.
#include "ipcamx/ks_sdk.h"
#include "ks_device.h"

#if defined(_WIN32)
#define KS_EXPORT __declspec(dllexport)
#else
// Keeps these symbols exported even when the library is built with hidden visibility by default.
#define KS_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

// The caller owns the handle and gives it back through ks_destroy_device; null means creation
// failed.
KS_EXPORT void* ks_create_device() {
  try {
    return new KSDevice();
  } catch (...) {
    return nullptr;
  }
}

// The device handle travels inside the block, so both pointers are checked before use.
KS_EXPORT int32_t ks_device_login_ex(void* block) {
  if (block == nullptr) return -1;
  const KSLoginParam* param = static_cast<const KSLoginParam*>(block);
  if (param->device == nullptr) return -1;
  try {
    return static_cast<KSDevice*>(param->device)->Login(*param);
  } catch (...) {
    return -1;
  }
}

KS_EXPORT int32_t ks_get_device_type(void* device) {
  return device != nullptr ? static_cast<KSDevice*>(device)->Type() : -1;
}

// 0 stands for a missing ability as well as for null arguments, bad JSON or an exception.
KS_EXPORT uint8_t ks_has_ability(void* device, const char* json) {
  if (device == nullptr || json == nullptr) return 0;
  try {
    return static_cast<KSDevice*>(device)->HasAbility(json) ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

KS_EXPORT void* ks_start_talk_to_channel(void* device, const char* json, KSTalkCallback talk,
                                         void* user) {
  if (device == nullptr || json == nullptr) return nullptr;
  try {
    KSTalk* session = static_cast<KSDevice*>(device)->StartTalk(json);
    // The callback runs on the calling thread before this function returns, so the caller does not
    // have the talk handle yet.
    if (session != nullptr && talk != nullptr) talk(R"({"status":"talking"})", user);
    return session;
  } catch (...) {
    return nullptr;
  }
}

KS_EXPORT int32_t ks_stop_talk(void* talk) {
  if (talk == nullptr) return -1;
  // Deleting the KSTalk destroys its session, whose destructor stops the audio.
  delete static_cast<KSTalk*>(talk);
  return 0;
}

KS_EXPORT int32_t ks_device_logout(void* device) {
  if (device == nullptr) return -1;
  try {
    return static_cast<KSDevice*>(device)->Logout();
  } catch (...) {
    return -1;
  }
}

KS_EXPORT int32_t ks_destroy_device(void* device) {
  if (device == nullptr) return -1;
  auto* sdkDevice = static_cast<KSDevice*>(device);
  try {
    sdkDevice->Logout();
    // Idle decides, not Logout's result. After -1 the handle remains valid and the call can be
    // repeated.
    if (!sdkDevice->Idle()) return -1;  // left allocated: its thread still runs
    delete sdkDevice;
  } catch (...) {
    return -1;
  }
  return 0;
}
}
