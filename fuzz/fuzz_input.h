// Splits a fuzzer's input into a few leading control bytes and the answer
// text behind them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // The next control byte, 0 once the input is used up.
  uint8_t Byte() {
    if (used_ >= size_) return 0;
    return data_[used_++];
  }

  std::string_view Rest() const {
    return {reinterpret_cast<const char*>(data_ + used_), size_ - used_};
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t used_ = 0;
};
