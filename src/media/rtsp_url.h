// RTSP address of a profile token, composed from the recorder's facts.
#pragma once

#include <cstdint>
#include <string>

struct RtspUrlFacts {
  std::string address;               // recorder address text
  uint32_t cmdPort = 0;              // HTTP command port
  uint32_t rtspPort = 554;           // RTSP port from the network settings
  uint32_t rtspFormat = 0;           // 1: query form, else path form
  bool nrtSeries = false;            // first series flag of the device type
  uint32_t modelAnalogCount = 0;     // analog channels of the hybrid models
  uint16_t reportedAnalogCount = 0;  // "analog_channel_num" of the device
};

// The stream digit of a token: "_1" gives 1, anything else 0.
int32_t StreamDigitOf(const std::string& token);

std::string MakeRtspUrl(const std::string& token, const RtspUrlFacts& facts);
