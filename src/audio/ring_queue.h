// A byte ring buffer with its own lock; the sound library's data requests
// read from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

class CRingQueue {
 public:
  CRingQueue() = default;
  CRingQueue(const CRingQueue&) = delete;
  CRingQueue& operator=(const CRingQueue&) = delete;

  // Replaces the buffer with an empty one of capacity bytes.
  void Allocate(uint32_t capacity);
  // Stores up to the free room; returns the count stored.
  uint32_t Write(const uint8_t* source, uint32_t count);
  // Delivers up to requested stored bytes in order; returns the count.
  uint32_t Read(uint8_t* destination, uint32_t requested);
  uint32_t Stored() const;
  uint32_t ReadPosition() const;

 private:
  mutable std::mutex lock_;
  uint32_t capacity_ = 0;
  uint32_t stored_ = 0;
  uint32_t readPos_ = 0;
  uint32_t writePos_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
};
