// "/API/Login/DeviceInfo/Get" answers, for both device kinds and with the
// manufacturer asked or not.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "api/kestrion_http_parser.h"
#include "fuzz_input.h"

// Bit 0 of the first byte picks the device kind and bit 1 offers the manufacturer buffer; the rest
// is the answer. The parser writes through the target's pointers into locals, and a text buffer
// left without a terminator then traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const uint8_t control = input.Byte();
  const CKestrionHttpParser parser((control & 1) ? CKestrionHttpParser::kDeviceKindCore : 0);

  uint16_t numCamera = 0, analog = 0, alarmIn = 0, alarmOut = 0, talk = 0;
  uint32_t ipCount = 0, streamBits = 0;
  std::string mac;
  // Zero-filled, so a text the parser never writes still passes the terminator check below.
  char deviceType[CKestrionHttpParser::kDeviceTypeSize] = {};
  char manufacturer[CKestrionHttpParser::kManufacturerSize] = {};
  KSDeviceInfoTarget target;
  target.pNumCamera = &numCamera;
  target.pAnalogCount = &analog;
  target.pIPCount = &ipCount;
  target.pAlarmInCount = &alarmIn;
  target.pAlarmOutCount = &alarmOut;
  target.pStreamBits = &streamBits;
  target.pMacText = &mac;
  target.pDeviceType = deviceType;
  // A control byte of 3 asks a core device for its manufacturer; 1 passes null instead.
  target.pManufacturer = (control & 2) ? manufacturer : nullptr;
  target.pTalkBack = &talk;
  parser.GetDeviceInfoResponse(input.Rest(), target);
  // Texts handed to the host stay terminated within their fields.
  if (std::memchr(deviceType, 0, sizeof(deviceType)) == nullptr) __builtin_trap();
  // When the buffer was not offered it is still all zeros, so this holds.
  if (std::memchr(manufacturer, 0, sizeof(manufacturer)) == nullptr) __builtin_trap();
  return 0;
}
