// Reads of the sound ring queue, wrapped and unwrapped.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/ring_queue.h"

namespace {

// A queue of capacity 8 whose read position is readAt and which holds the
// bytes `stored` behind it.
void Place(CRingQueue& q, uint32_t readAt, const std::vector<uint8_t>& stored) {
  q.Allocate(8);
  std::vector<uint8_t> filler(readAt, 0xEE);
  std::vector<uint8_t> sink(8);
  q.Write(filler.data(), readAt);
  q.Read(sink.data(), readAt);
  q.Write(stored.data(), static_cast<uint32_t>(stored.size()));
}

TEST(RingQueueTest, ReadsDeliverStoredBytesInOrder) {
  struct Case {
    const char* name;
    uint32_t readAt;
    uint32_t requested;
    uint32_t delivered;
    uint32_t readAfter;
    uint32_t storedAfter;
  };
  const Case cases[] = {
      {"wrapped, asks for more than stored", 6, 10, 4, 2, 0},
      {"wrapped, ends exactly at the buffer end", 6, 2, 2, 0, 2},
      {"wrapped, inside the tail", 6, 1, 1, 7, 3},
      {"unwrapped", 1, 3, 3, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRingQueue q;
    Place(q, c.readAt, {1, 2, 3, 4});
    std::vector<uint8_t> out(16, 0);
    EXPECT_EQ(q.Read(out.data(), c.requested), c.delivered);
    for (uint32_t i = 0; i < c.delivered; ++i) EXPECT_EQ(out[i], i + 1) << i;
    EXPECT_EQ(q.ReadPosition(), c.readAfter);
    EXPECT_EQ(q.Stored(), c.storedAfter);
  }
}

TEST(RingQueueTest, AQueueNeverFilledDeliversNothing) {
  CRingQueue q;
  uint8_t out[4] = {9, 9, 9, 9};
  EXPECT_EQ(q.Read(out, 4), 0u);
  EXPECT_EQ(out[0], 9);
}

}  // namespace
