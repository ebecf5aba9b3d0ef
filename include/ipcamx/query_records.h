// Records of the stand-alone queries a host makes without a connection.
#pragma once

#include <cstddef>
#include <cstdint>

// The recorder to ask.
struct ProfileQueryInfo {
  uint32_t dwCamIndex;  // channel, from 0, whose profiles or names are asked
  char szIP[256];
  uint32_t dwPort;  // used as 16-bit
  char szUserName[64];
  char szPassword[64];
  uint8_t byReserved188[648];
};

static_assert(offsetof(ProfileQueryInfo, dwCamIndex) == 0x000);
static_assert(offsetof(ProfileQueryInfo, szIP) == 0x004);
static_assert(offsetof(ProfileQueryInfo, dwPort) == 0x104);
static_assert(offsetof(ProfileQueryInfo, szUserName) == 0x108);
static_assert(offsetof(ProfileQueryInfo, szPassword) == 0x148);
static_assert(sizeof(ProfileQueryInfo) == 1040);

struct ProfileEntry {
  char szProfileToken[64];
  int32_t nWidth;
  int32_t nHeight;
  char szCodecName[32];  // "H264", "H265" or "MJPG"
  uint8_t byReserved68[504];
};

static_assert(offsetof(ProfileEntry, szProfileToken) == 0x00);
static_assert(offsetof(ProfileEntry, nWidth) == 0x40);
static_assert(offsetof(ProfileEntry, nHeight) == 0x44);
static_assert(offsetof(ProfileEntry, szCodecName) == 0x48);
static_assert(sizeof(ProfileEntry) == 608);

// Request records of IPCamXSetInfo. Their members are 32-bit words on the
// host's platform, some of them carrying pointers, hence pointer-sized here.
struct SetInfoProfileRequest {  // command 366
  uintptr_t reserved_0;
  uintptr_t query_info;  // ProfileQueryInfo*
  uintptr_t entries;     // ProfileEntry array
  uintptr_t capacity;    // entries in the array
};

struct SetInfoProfileNameRequest {  // command 367
  uintptr_t reserved_0;
  uintptr_t query_info;  // ProfileQueryInfo*
  uintptr_t names;       // name buffer
  uintptr_t max_names;   // in: slots in the buffer; out: names written
  uintptr_t slot_size;   // bytes per name slot
};

static_assert(offsetof(SetInfoProfileRequest, query_info) == 1 * sizeof(uintptr_t));
static_assert(offsetof(SetInfoProfileRequest, entries) == 2 * sizeof(uintptr_t));
static_assert(offsetof(SetInfoProfileRequest, capacity) == 3 * sizeof(uintptr_t));
static_assert(offsetof(SetInfoProfileNameRequest, query_info) == 1 * sizeof(uintptr_t));
static_assert(offsetof(SetInfoProfileNameRequest, names) == 2 * sizeof(uintptr_t));
static_assert(offsetof(SetInfoProfileNameRequest, max_names) == 3 * sizeof(uintptr_t));
static_assert(offsetof(SetInfoProfileNameRequest, slot_size) == 4 * sizeof(uintptr_t));
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(SetInfoProfileRequest) == 16);
static_assert(sizeof(SetInfoProfileNameRequest) == 20);
#endif

// A camera's stream capability text, asked through the video interface.
struct StreamSettingRequest {
  uint32_t dwCamIndex;  // 0-based
  uint8_t byReserved04[4];
  char* pBuffer;         // receives the text, NUL-terminated; may be null
  uint32_t InputLength;  // size of pBuffer in bytes
  uint32_t NeedLength;   // written: text length plus 1
};

static_assert(offsetof(StreamSettingRequest, dwCamIndex) == 0x00);
static_assert(offsetof(StreamSettingRequest, byReserved04) == 0x04);
// The buffer pointer sits where an 8-byte pointer is aligned too.
static_assert(offsetof(StreamSettingRequest, pBuffer) == 0x08);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(StreamSettingRequest, InputLength) == 0x0C);
static_assert(offsetof(StreamSettingRequest, NeedLength) == 0x10);
static_assert(sizeof(StreamSettingRequest) == 0x14);
#endif
