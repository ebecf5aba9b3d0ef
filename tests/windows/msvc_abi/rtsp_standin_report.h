// What the vendor-ABI stand-in RTSP client library saw, for a test host to
// read through its GetStandinReport export.
#pragma once

#include <cstdint>

struct StandinReport {
  int32_t creates;
  int32_t starts;
  int32_t stops;
  int32_t releases;
  int32_t frames;
  int32_t pictures;
  int32_t options;
  int32_t flags;
  int32_t pictureOns;
  int32_t placeholderCalls;
  int32_t stopTimeouts;
  int32_t callbackOption;  // option 2 carried a callback object
  int32_t streamOption;    // the last value of option 14
  // Arguments of the last Start.
  char url[256];
  char user[64];
  int32_t passwordMatches;
  int32_t one;
  int32_t streamParameter;
  int32_t zero;
  int32_t ten;
  int32_t callbackGiven;
};

using GetStandinReportFn = StandinReport* (*)();
