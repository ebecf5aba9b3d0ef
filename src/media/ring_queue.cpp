/*
 * Hands out stored bytes in order from a circular buffer, copying in two pieces when they run past
 * its end. The count, not the positions, tells an empty ring from a full one, and one mutex covers
 * all state.
 */
#include "media/ring_queue.h"

#include <algorithm>
#include <cstring>

uint32_t CRingQueue::Read(uint8_t* destination, uint32_t requested) {
  std::lock_guard<std::mutex> guard(m_lock);
  const uint32_t n = std::min(requested, m_count);
  if (n == 0 || destination == nullptr || !m_buffer) return 0;
  // Nonempty from here on, so equal positions mean a full ring and belong in the other branch.
  if (m_readPos < m_writePos) {
    std::memcpy(destination, m_buffer.get() + m_readPos, n);
    m_readPos += n;
  } else {
    const uint32_t tail = m_capacity - m_readPos;
    if (tail > n) {
      std::memcpy(destination, m_buffer.get() + m_readPos, n);
      m_readPos += n;
    } else {
      // With capacity 8, read position 6 and 4 bytes wanted, 2 come from the end and 2 from the
      // start, leaving the position at 2. If the tail equals n, the second copy is empty and the
      // position wraps to 0.
      std::memcpy(destination, m_buffer.get() + m_readPos, tail);
      std::memcpy(destination + tail, m_buffer.get(), n - tail);
      m_readPos = n - tail;
    }
  }
  m_count -= n;
  return n;
}

void CRingQueue::SetStateForTest(uint32_t capacity, uint32_t count, uint32_t readPos,
                                 uint32_t writePos) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_buffer = std::make_unique<uint8_t[]>(capacity);
  for (uint32_t i = 0; i < capacity; ++i) m_buffer[i] = static_cast<uint8_t>(i);
  m_capacity = capacity;
  m_count = count;
  m_readPos = readPos;
  m_writePos = writePos;
}

uint32_t CRingQueue::Count() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_count;
}

uint32_t CRingQueue::ReadPosition() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_readPos;
}
