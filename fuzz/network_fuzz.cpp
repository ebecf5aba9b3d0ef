// Network configuration and network state answers.
#include <cstddef>
#include <cstdint>

#include "api/kestrion_http_parser.h"
#include "fuzz_input.h"

// Bit 0 of the first byte chooses the network state parser, which takes only a port, or the
// configuration parser, which also takes a format.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  uint32_t format = 0;
  uint32_t port = 0;
  if (input.Byte() & 1) {
    CKestrionHttpParser::GetNetworkStateResponse(input.Rest(), &port);
  } else {
    CKestrionHttpParser::GetNetworkConfigResponse(input.Rest(), &format, &port);
  }
  return 0;
}
