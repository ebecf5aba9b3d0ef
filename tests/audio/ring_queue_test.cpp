// Reads of the sound ring queue, wrapped and unwrapped.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/ring_queue.h"

namespace {

// A queue of capacity 8 whose read position is readAt and which holds four
// bytes behind it; byte i of the buffer holds the value i.
void Place(CRingQueue& q, uint32_t readAt) {
  q.SetStateForTest(8, 4, readAt, (readAt + 4) % 8);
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
    Place(q, c.readAt);
    std::vector<uint8_t> out(16, 0);
    EXPECT_EQ(q.Read(out.data(), c.requested), c.delivered);
    for (uint32_t i = 0; i < c.delivered; ++i) EXPECT_EQ(out[i], (c.readAt + i) % 8) << i;
    EXPECT_EQ(q.ReadPosition(), c.readAfter);
    EXPECT_EQ(q.Count(), c.storedAfter);
  }
}

TEST(RingQueueTest, AQueueNeverFilledDeliversNothing) {
  CRingQueue q;
  uint8_t out[4] = {9, 9, 9, 9};
  EXPECT_EQ(q.Read(out, 4), 0u);
  EXPECT_EQ(out[0], 9);
}

}  // namespace
