// The host's connection parameters, handed to IPCamXConnect.
#pragma once

#include <cstddef>
#include <cstdint>

struct IPCamXConnInfo {
  char szIP[256];           // recorder host name or address, NUL-terminated
  uint32_t wCmdPort;        // HTTP port of the recorder's API
  uint32_t wDataPort;       // only logged
  int32_t nDefaultChannel;  // 0-based channel used when the token names no known profile
  char szUserName[64];      // NUL-terminated
  char szPassword[64];      // NUL-terminated
  uint32_t ulType;          // connection type
  uint8_t byReserved190[12];
  uint32_t dwReserved19C;
  uint32_t ulHttpTimeOut;     // milliseconds, for every HTTP request
  uint32_t ulConnectTimeOut;  // only logged
  uint32_t dwReserved1A8;
  uint32_t dwReserved1AC;
  uint32_t ulPTZParameter;  // handed to the PTZ controller
  uint8_t byReserved1B4[40];
  uint32_t ulConnectMode;  // 6 save the device data, 7 load it instead of querying
  uint8_t byReserved1E0[16];
  const char* pProfileToken;  // NUL-terminated profile token, or null
  uint8_t byReserved1F4[100];
};

static_assert(offsetof(IPCamXConnInfo, szIP) == 0x000);
static_assert(offsetof(IPCamXConnInfo, wCmdPort) == 0x100);
static_assert(offsetof(IPCamXConnInfo, wDataPort) == 0x104);
static_assert(offsetof(IPCamXConnInfo, nDefaultChannel) == 0x108);
static_assert(offsetof(IPCamXConnInfo, szUserName) == 0x10C);
static_assert(offsetof(IPCamXConnInfo, szPassword) == 0x14C);
static_assert(offsetof(IPCamXConnInfo, ulType) == 0x18C);
static_assert(offsetof(IPCamXConnInfo, byReserved190) == 0x190);
static_assert(offsetof(IPCamXConnInfo, dwReserved19C) == 0x19C);
static_assert(offsetof(IPCamXConnInfo, ulHttpTimeOut) == 0x1A0);
static_assert(offsetof(IPCamXConnInfo, ulConnectTimeOut) == 0x1A4);
static_assert(offsetof(IPCamXConnInfo, dwReserved1A8) == 0x1A8);
static_assert(offsetof(IPCamXConnInfo, dwReserved1AC) == 0x1AC);
static_assert(offsetof(IPCamXConnInfo, ulPTZParameter) == 0x1B0);
static_assert(offsetof(IPCamXConnInfo, byReserved1B4) == 0x1B4);
static_assert(offsetof(IPCamXConnInfo, ulConnectMode) == 0x1DC);
static_assert(offsetof(IPCamXConnInfo, byReserved1E0) == 0x1E0);
// The token pointer sits where an 8-byte pointer is aligned too.
static_assert(offsetof(IPCamXConnInfo, pProfileToken) == 0x1F0);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(IPCamXConnInfo, byReserved1F4) == 0x1F4);
static_assert(sizeof(IPCamXConnInfo) == 600);
#endif
