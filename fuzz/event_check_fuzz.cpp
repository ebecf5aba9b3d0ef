// "/API/Event/Check" answers, decoded twice into the same state as
// consecutive passes of the event thread do.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "events/event_check_response.h"
#include "fuzz_input.h"

// The first byte sizes the channel table and the rest is the answer. Decoding it twice lets the
// second pass start from the cursor, camera and input state the first one left.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  // The extra one makes the range 0 to kEventChannelCount inclusive, so an empty table is tried
  // too.
  const uint32_t channelCount = input.Byte() % (kEventChannelCount + 1);

  auto table = std::make_unique<KSEventChannelTable>();
  for (uint32_t i = 0; i < channelCount; ++i) {
    table->entries[i].nPosition = static_cast<int32_t>(i);
    // Positions count from 0 but names from 1: entry 0 is "CH1".
    std::snprintf(table->entries[i].szName, sizeof(table->entries[i].szName), "CH%u", i + 1);
  }
  table->dwCount = channelCount;

  KSEventCursor cursor;
  auto cameras = std::make_unique<KSCameraStateArray>();
  KSPlaybackResult playback{};
  auto inputs = std::make_unique<KSInputStateArray>();
  int32_t outputCount = 0;
  std::vector<KSOutputState> outputs;
  for (int pass = 0; pass < 2; ++pass) {
    // Only the output list starts empty on each pass.
    outputs.clear();
    ERMEventCheckResponse(cursor, *cameras, *table, input.Rest(), playback, *inputs, outputCount,
                          outputs, "CH1_0");
  }
  return 0;
}
