// The host's device capability record, the channel block behind it and the
// recorder's channel table.
#pragma once

#include <cstddef>
#include <cstdint>

struct DeviceChannelEntry {
  uint32_t dwChannel;  // channel number from 0
  uint8_t byReserved04[8];
  char szName[32];
};

static_assert(offsetof(DeviceChannelEntry, dwChannel) == 0);
static_assert(offsetof(DeviceChannelEntry, byReserved04) == 4);
static_assert(offsetof(DeviceChannelEntry, szName) == 12);
static_assert(sizeof(DeviceChannelEntry) == 44);

// The dwFixed/wFixed members carry constant values whose meaning belongs to
// the host.
struct DeviceCapability {
  static constexpr size_t kChannelEntries = 16;
  static constexpr size_t kAlarmNames = 16;

  uint32_t dwFirmwareVersion;
  uint32_t dwFixed004;
  uint16_t num_camera;
  uint16_t wFixed00A;
  uint16_t wAlarmInCount;
  uint16_t wAlarmOutCount;
  uint8_t byReserved010[2];
  uint16_t wFixed012;
  uint8_t byReserved014[2];
  // A 32-bit little-endian value two bytes off a 4-byte boundary; bytes keep
  // the record free of packing, so references to its members stay legal.
  uint8_t byFixed016[4];
  uint8_t byReserved01A[2];
  DeviceChannelEntry channel[kChannelEntries];
  uint8_t byReserved2DC[4];
  uint32_t dwFixed2E0;
  uint32_t dwFixed2E4;
  uint8_t byReserved2E8[12];
  uint32_t dwFixed2F4;
  uint32_t dwFixed2F8;
  uint8_t byReserved2FC[608];
  char szAlarmInName[kAlarmNames][32];
  uint8_t byAlarmInState[16];  // one byte per input
  uint8_t byReserved76C[512];
  uint8_t byAlarmOutState[16];  // one byte per output
  char szDeviceName[32];
  uint8_t byMacAddress[6];
  uint8_t byReserved9A2[22];
  char szManufacturer[32];
  uint8_t byReserved9D8[2];
  uint16_t wTalkBack;   // 0xFFFF when the recorder offers talk-back
  uint16_t wAudio1Way;  // copy of the channel block's one-way audio word
  uint8_t byReserved9DE[6];
  uint16_t wAlarmInEnabled;  // bit i = input i enabled
  uint16_t wAlarmOutMask;    // bit i = output i
  uint8_t byReserved9E8[20];
  uint16_t wFixed9FC;
  uint8_t byFixed9FE;
  uint8_t byReserved9FF[9];
  uint32_t dwFixedA08;
  uint8_t byReservedA0C[20];
  uint32_t dwFlagsA20;
  uint8_t byReservedA24[8];
  uint32_t dwFlagsA2C;
  uint8_t byReservedA30[40];
};

static_assert(offsetof(DeviceCapability, dwFirmwareVersion) == 0x000);
static_assert(offsetof(DeviceCapability, dwFixed004) == 0x004);
static_assert(offsetof(DeviceCapability, num_camera) == 0x008);
static_assert(offsetof(DeviceCapability, wFixed00A) == 0x00A);
static_assert(offsetof(DeviceCapability, wAlarmInCount) == 0x00C);
static_assert(offsetof(DeviceCapability, wAlarmOutCount) == 0x00E);
static_assert(offsetof(DeviceCapability, wFixed012) == 0x012);
static_assert(offsetof(DeviceCapability, byFixed016) == 0x016);
static_assert(offsetof(DeviceCapability, channel) == 0x01C);
static_assert(offsetof(DeviceCapability, dwFixed2E0) == 0x2E0);
static_assert(offsetof(DeviceCapability, dwFixed2E4) == 0x2E4);
static_assert(offsetof(DeviceCapability, dwFixed2F4) == 0x2F4);
static_assert(offsetof(DeviceCapability, dwFixed2F8) == 0x2F8);
static_assert(offsetof(DeviceCapability, szAlarmInName) == 0x55C);
static_assert(offsetof(DeviceCapability, byAlarmInState) == 0x75C);
static_assert(offsetof(DeviceCapability, byAlarmOutState) == 0x96C);
static_assert(offsetof(DeviceCapability, szDeviceName) == 0x97C);
static_assert(offsetof(DeviceCapability, byMacAddress) == 0x99C);
static_assert(offsetof(DeviceCapability, szManufacturer) == 0x9B8);
static_assert(offsetof(DeviceCapability, wTalkBack) == 0x9DA);
static_assert(offsetof(DeviceCapability, wAudio1Way) == 0x9DC);
static_assert(offsetof(DeviceCapability, wAlarmInEnabled) == 0x9E4);
static_assert(offsetof(DeviceCapability, wAlarmOutMask) == 0x9E6);
static_assert(offsetof(DeviceCapability, wFixed9FC) == 0x9FC);
static_assert(offsetof(DeviceCapability, byFixed9FE) == 0x9FE);
static_assert(offsetof(DeviceCapability, dwFixedA08) == 0xA08);
static_assert(offsetof(DeviceCapability, dwFlagsA20) == 0xA20);
static_assert(offsetof(DeviceCapability, dwFlagsA2C) == 0xA2C);
static_assert(sizeof(DeviceCapability) == 2648);

// The 192-byte host record that follows DeviceCapability in a connection's
// device data.
struct DeviceChannelBlock {
  uint32_t dwChannelMask;  // bit n for each existing channel n (0 to 31)
  uint8_t byReserved04[24];
  uint32_t dwPTZChannelMask;  // bit n when channel n offers PTZ
  uint32_t dwFixed20;
  uint32_t dwTalkChannelMask;  // 0xFFFF, or bit n when channel n offers talk-back
  uint8_t byReserved28[16];
  uint16_t wAudio1Way;
  uint8_t byReserved3A[134];
};

static_assert(offsetof(DeviceChannelBlock, dwChannelMask) == 0x00);
static_assert(offsetof(DeviceChannelBlock, dwPTZChannelMask) == 0x1C);
static_assert(offsetof(DeviceChannelBlock, dwFixed20) == 0x20);
static_assert(offsetof(DeviceChannelBlock, dwTalkChannelMask) == 0x24);
static_assert(offsetof(DeviceChannelBlock, wAudio1Way) == 0x38);
static_assert(sizeof(DeviceChannelBlock) == 192);

// One entry of the recorder's channel table (also stored in the device data
// file).
struct NVRChannelEntry {
  uint32_t dwChannel;
  uint32_t dwHaveVideo;  // read as the channel's enabled flag
  uint32_t dwHavePTZ;
  uint32_t dwHaveAudio;
  uint32_t dwTalk;  // 1 full duplex, 2 half duplex
  char szName[32];
  uint8_t byReserved34[32];
};

static_assert(offsetof(NVRChannelEntry, dwChannel) == 0);
static_assert(offsetof(NVRChannelEntry, dwHaveVideo) == 4);
static_assert(offsetof(NVRChannelEntry, dwHavePTZ) == 8);
static_assert(offsetof(NVRChannelEntry, dwHaveAudio) == 12);
static_assert(offsetof(NVRChannelEntry, dwTalk) == 16);
static_assert(offsetof(NVRChannelEntry, szName) == 20);
static_assert(offsetof(NVRChannelEntry, byReserved34) == 52);
static_assert(sizeof(NVRChannelEntry) == 84);

// Header of the channel table; pEntries points to kMaxChannels entries.
struct NVRChannelTable {
  static constexpr uint32_t kMaxChannels = 256;

  uint8_t byReserved00[64];
  uint32_t dwTotalCam;  // channels in use
  NVRChannelEntry* pEntries;
};

static_assert(offsetof(NVRChannelTable, byReserved00) == 0);
static_assert(offsetof(NVRChannelTable, dwTotalCam) == 64);
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(NVRChannelTable, pEntries) == 68);
static_assert(sizeof(NVRChannelTable) == 72);
#endif
