// Stream configuration answers: the main- and sub-stream forms of a
// connection and the stand-alone query's form, over any channel count.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "api/channel_table.h"
#include "api/kestrion_http_parser.h"
#include "fuzz_input.h"

// Runs one of three stream-configuration readers on arbitrary text. The leading input bytes set
// the form, the counts and the device type; the rest is the answer. The counts are drawn
// independently, so they may contradict each other or the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const uint8_t form = input.Byte();
  const uint32_t channels = input.Byte();
  const uint32_t streams = (input.Byte() & 1) + 1;
  const uint32_t analog = input.Byte();
  const uint32_t ip = input.Byte();
  // Doubling gives an even count from 0 to 510, room for two profiles per channel when both bytes
  // match.
  const uint32_t profileCount = input.Byte() * 2u;

  CKestrionHttpParser parser((form & 4) ? CKestrionHttpParser::kDeviceKindCore : 0);
  static const char* const kTypes[] = {"", "nr-t8", "hybrid16", "nvr"};
  // Bits 3 and 4 choose the type, apart from the reader bits 0 and 1 and the kind bit 2: form 0x10
  // gives index 2, "hybrid16".
  parser.SetDeviceType(kTypes[(form >> 3) & 3]);

  auto profiles = std::make_unique<StreamProfile[]>(profileCount + 1);
  auto table = std::make_unique<KSChannelTable>();
  uint32_t audioMask = 0;
  uint16_t total = 0;
  uint16_t analogTotal = 0;
  KSStreamConfigTarget target;
  target.pProfiles = profiles.get();
  target.dwProfileCount = profileCount;
  target.dwChannels = channels;
  target.dwStreams = streams;
  target.dwAnalogCount = analog;
  target.dwIPCount = ip;
  target.pChannelTable = table.get();
  target.pAudioMask = &audioMask;
  target.pTotalCount = &total;
  target.pAnalogTotal = &analogTotal;

  switch (form & 3) {
    case 0:
      parser.ERMGetMainStreamConfigResponse(input.Rest(), target);
      break;
    case 1:
      parser.ERMGetSubStreamConfigResponse(input.Rest(), target);
      break;
    default:
      // Reached with low bits 2 or 3, so the stream argument is 1 or 2 respectively.
      parser.GetStreamProfileResponse(input.Rest(), channels, (form & 1) + 1, profiles.get(),
                                      profileCount, audioMask);
      break;
  }
  return 0;
}
