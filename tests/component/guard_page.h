// One readable page followed by one that cannot be read: a text placed at
// the end of the first runs into the second.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

class GuardPage {
 public:
  GuardPage() {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void* p = mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base_ = p == MAP_FAILED ? nullptr : static_cast<char*>(p);
    if (base_ != nullptr) mprotect(base_ + page_, page_, PROT_NONE);
  }
  ~GuardPage() {
    if (base_ != nullptr) munmap(base_, 2 * page_);
  }
  GuardPage(const GuardPage&) = delete;
  GuardPage& operator=(const GuardPage&) = delete;

  bool ok() const { return base_ != nullptr; }
  const char* Unreadable() const { return base_ + page_; }
  // bytes copied so that their last one is the last readable byte.
  const char* AtEnd(const std::string& bytes) {
    char* at = base_ + page_ - bytes.size();
    std::memcpy(at, bytes.data(), bytes.size());
    return at;
  }

 private:
  size_t page_ = 0;
  char* base_ = nullptr;
};
