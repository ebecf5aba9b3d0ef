// "/API/Login/ChannelInfo/Get" answers under any channel limit.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "api/camera_state.h"
#include "api/channel_table.h"
#include "api/kestrion_http_parser.h"
#include "fuzz_input.h"

// The first input byte sets the channel limit, the second picks the device kind, and the rest is
// parsed as the answer. Every target structure is allocated anew for each input, so nothing
// carries over between runs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  // Doubling a byte reaches limits above 255, but only even ones.
  const uint32_t limit = static_cast<uint32_t>(input.Byte()) * 2;  // up to 510
  const CKestrionHttpParser parser(input.Byte() & 1 ? CKestrionHttpParser::kDeviceKindCore : 0);

  auto capability = std::make_unique<DeviceCapability>();
  auto block = std::make_unique<DeviceChannelBlock>();
  auto table = std::make_unique<KSChannelTable>();
  auto cameras = std::make_unique<KSCameraState[]>(kCameraStateCount);
  KSChannelInfoTarget target;
  target.pCapability = capability.get();
  target.pChannelBlock = block.get();
  target.pChannelTable = table.get();
  target.pCameraState = cameras.get();
  // The target holds bare pointers, so the structures must outlive this call.
  parser.GetChannelInfoResponse(input.Rest(), limit, target);
  return 0;
}
