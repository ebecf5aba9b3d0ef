// The device vendor SDK's exports as the plug-in calls them (talk-back).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef void (*KSConnectionCallback)(const char* message, void* user);
typedef void (*KSSecondCallback)(int32_t, int32_t, void*);
typedef void (*KSTalkCallback)(const char* message, void* user);

// The login parameter block: 280 bytes, zero-filled, when pointers are 4 bytes.
struct KSLoginParam {
  void* device;
  const char* json;  // valid during ks_device_login_ex only
  KSConnectionCallback connection;
  KSSecondCallback second;
  int32_t reserved_10;
  void* user;  // handed back as the connection callback's second argument
  uint8_t reserved_18[256];
};

void* ks_create_device();
int32_t ks_device_login_ex(void* block);
int32_t ks_get_device_type(void* device);
uint8_t ks_has_ability(void* device, const char* json);
void* ks_start_talk_to_channel(void* device, const char* json, KSTalkCallback talk, void* user);
int32_t ks_stop_talk(void* talk);
int32_t ks_device_logout(void* device);
int32_t ks_destroy_device(void* device);
}

#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4
static_assert(sizeof(KSLoginParam) == 280);
static_assert(offsetof(KSLoginParam, json) == 4);
static_assert(offsetof(KSLoginParam, connection) == 8);
static_assert(offsetof(KSLoginParam, second) == 12);
static_assert(offsetof(KSLoginParam, reserved_10) == 16);
static_assert(offsetof(KSLoginParam, user) == 20);
#endif
