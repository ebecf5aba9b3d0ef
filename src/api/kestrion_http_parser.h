// Response parsers of the recorder API. Each parser takes one answer body
// and writes only through the targets it is handed; a member that is
// missing or of another kind leaves its target as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "api/camera_state.h"
#include "ipcamx/device_capability.h"
#include "ipcamx/stream_profile.h"

// Where GetDeviceInfoResponse puts what it reads. A null pointer is a value
// the caller does not keep; pManufacturer null means "not asked".
struct KSDeviceInfoTarget {
  uint16_t* pNumCamera = nullptr;
  uint16_t* pAnalogCount = nullptr;  // device kind 4 only
  uint32_t* pIPCount = nullptr;      // device kind 4 only
  uint16_t* pAlarmInCount = nullptr;
  uint16_t* pAlarmOutCount = nullptr;
  uint32_t* pStreamBits = nullptr;  // bits are added, never cleared
  std::string* pMacText = nullptr;
  char* pDeviceType = nullptr;    // kDeviceTypeSize bytes
  char* pManufacturer = nullptr;  // kManufacturerSize bytes
  uint16_t* pTalkBack = nullptr;
};

// Where GetChannelInfoResponse puts what it reads.
struct KSChannelInfoTarget {
  DeviceCapability* pCapability = nullptr;
  DeviceChannelBlock* pChannelBlock = nullptr;
  NVRChannelTable* pChannelTable = nullptr;  // null: its members are not written
  KSCameraState* pCameraState = nullptr;     // kCameraStateCount entries
};

// The profile list and the counts the stream-configuration parsers share.
struct KSStreamConfigTarget {
  StreamProfile* pProfiles = nullptr;
  uint32_t dwProfileCount = 0;  // entries of pProfiles
  uint32_t dwChannels = 0;      // N: the device's channel count
  uint32_t dwStreams = 0;       // S: streams per channel, 1 or 2
  uint32_t dwAnalogCount = 0;   // analog channels handed to this parser
  uint32_t dwIPCount = 0;       // network-camera channels of the device
  NVRChannelTable* pChannelTable = nullptr;
  uint32_t* pAudioMask = nullptr;
  // Written by the main-stream parser only.
  uint16_t* pTotalCount = nullptr;
  uint16_t* pAnalogTotal = nullptr;
};

class CKestrionHttpParser {
 public:
  static constexpr size_t kDeviceTypeSize = 64;
  static constexpr size_t kManufacturerSize = 32;
  static constexpr uint32_t kDeviceKindCore = 4;

  explicit CKestrionHttpParser(uint32_t deviceKind = 0) : m_dwDeviceKind(deviceKind) {}

  void SetDeviceKind(uint32_t kind) { m_dwDeviceKind = kind; }
  uint32_t DeviceKind() const { return m_dwDeviceKind; }
  // The lower-cased device type text the stream parsers consult.
  void SetDeviceType(std::string lowerCase) { m_strDeviceType = std::move(lowerCase); }
  const std::string& DeviceType() const { return m_strDeviceType; }

  // Device and channel information: 1 parsed, 0 not.
  int32_t GetSystemInfoResponse(std::string_view text, DeviceCapability& capability) const;
  int32_t GetDeviceInfoResponse(std::string_view text, const KSDeviceInfoTarget& target) const;
  int32_t GetChannelInfoResponse(std::string_view text, uint32_t limit,
                                 const KSChannelInfoTarget& target) const;

  // Stream configuration: 1, or -1 not JSON, -2 result not success, -3 no data.
  int32_t ERMGetMainStreamConfigResponse(std::string_view text,
                                         const KSStreamConfigTarget& target) const;
  int32_t ERMGetSubStreamConfigResponse(std::string_view text,
                                        const KSStreamConfigTarget& target) const;
  // The stand-alone query's reading of one stream (1 main, 2 sub) over
  // channelCount channels; also -4 for another stream and -5 for a missing
  // channel. With both streams in the list the main profile of position k
  // sits at 2k and the sub profile at 2k + 1; with one, at k. Nothing lands
  // past profileCount.
  int32_t GetStreamProfileResponse(std::string_view text, uint32_t channelCount, int32_t stream,
                                   StreamProfile* profiles, uint32_t profileCount,
                                   uint32_t& audioMask) const;

  // Network information; need no parser state.
  static bool GetNetworkConfigResponse(std::string_view text, uint32_t* format, uint32_t* port);
  static bool GetNetworkStateResponse(std::string_view text, uint32_t* port);

  // Channels of the network-camera loop: fixed for a few models, otherwise
  // the device's network channels plus the analog channels handed over.
  uint32_t ChannelBudget(uint32_t ipCount, uint32_t analogCount) const;

 private:
  uint32_t m_dwDeviceKind;
  std::string m_strDeviceType;
};
