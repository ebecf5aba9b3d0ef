/*
 * Passes bytes from Write to Read through a circular buffer, with each call holding the same lock.
 * stored_ tells a full buffer from an empty one, since readPos_ equals writePos_ in both cases.
 * Until Allocate gives it a capacity, Write accepts nothing and Read returns 0.
 */
#include "audio/ring_queue.h"

#include <algorithm>
#include <cstring>

void CRingQueue::Allocate(uint32_t capacity) {
  std::lock_guard<std::mutex> guard(lock_);
  buffer_ = capacity != 0 ? std::make_unique<uint8_t[]>(capacity) : nullptr;
  capacity_ = capacity;
  stored_ = readPos_ = writePos_ = 0;
}

uint32_t CRingQueue::Write(const uint8_t* source, uint32_t count) {
  std::lock_guard<std::mutex> guard(lock_);
  // Limiting n to the free room protects unread bytes; with capacity 0 it is 0, so the modulo
  // below is not reached.
  const uint32_t n = std::min(count, capacity_ - stored_);
  for (uint32_t i = 0; i < n; ++i) {
    buffer_[writePos_] = source[i];
    writePos_ = (writePos_ + 1) % capacity_;
  }
  stored_ += n;
  return n;
}

uint32_t CRingQueue::Read(uint8_t* destination, uint32_t requested) {
  std::lock_guard<std::mutex> guard(lock_);
  const uint32_t n = std::min(requested, stored_);
  if (n == 0) return 0;
  if (readPos_ < writePos_) {
    std::memcpy(destination, buffer_.get() + readPos_, n);
    readPos_ += n;
  } else {
    // With capacity 8, readPos_ 6 and n 5, tail is 2: bytes 6 and 7 go first, then three from the
    // start, and readPos_ becomes 3.
    const uint32_t tail = capacity_ - readPos_;
    if (tail > n) {
      std::memcpy(destination, buffer_.get() + readPos_, n);
      readPos_ += n;
    } else {
      std::memcpy(destination, buffer_.get() + readPos_, tail);
      std::memcpy(destination + tail, buffer_.get(), n - tail);
      readPos_ = n - tail;
    }
  }
  stored_ -= n;
  return n;
}

uint32_t CRingQueue::Stored() const {
  std::lock_guard<std::mutex> guard(lock_);
  return stored_;
}

uint32_t CRingQueue::ReadPosition() const {
  std::lock_guard<std::mutex> guard(lock_);
  return readPos_;
}
