// A byte ring buffer with its own lock, read by the sound library's data
// request. Nothing in the plug-in writes into it yet, so it stays empty.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

class CRingQueue {
 public:
  CRingQueue() = default;
  CRingQueue(const CRingQueue&) = delete;
  CRingQueue& operator=(const CRingQueue&) = delete;

  // Copies up to requested stored bytes to destination; the count copied.
  uint32_t Read(uint8_t* destination, uint32_t requested);

  // Test hook: a queue of the given capacity and positions, its buffer
  // filled with the byte values 0, 1, 2, ...
  void SetStateForTest(uint32_t capacity, uint32_t count, uint32_t readPos, uint32_t writePos);
  uint32_t Count() const;
  uint32_t ReadPosition() const;

 private:
  mutable std::mutex m_lock;
  uint32_t m_capacity = 0;
  uint32_t m_count = 0;
  uint32_t m_readPos = 0;
  uint32_t m_writePos = 0;
  std::unique_ptr<uint8_t[]> m_buffer;
};
