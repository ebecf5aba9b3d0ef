// One HTTP exchange the recording relay saw, and the record of all of
// them, shared by the relay's connection threads.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct CapturedExchange {
  uint64_t seq = 0;
  double atMs = 0;  // from the start of the capture
  double durationMs = 0;
  std::string method, target, version;
  HeaderList requestHeaders;
  std::string requestBody;
  bool answered = false;  // a whole answer came back
  int status = 0;
  std::string reason;
  HeaderList answerHeaders;
  std::string answerBody;
  std::string failed;  // empty when the exchange went through
  // Failed on the plug-in's side, not the recorder's: a held event poll the
  // plug-in ended at its disconnect, or a request the capture's end cut off.
  bool abandoned = false;
};

class CaptureRecord {
 public:
  void Add(CapturedExchange exchange) {
    std::lock_guard<std::mutex> guard(mutex_);
    exchange.seq = ++count_;
    exchanges_.push_back(std::move(exchange));
  }
  std::vector<CapturedExchange> Exchanges() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return exchanges_;
  }

 private:
  mutable std::mutex mutex_;
  uint64_t count_ = 0;
  std::vector<CapturedExchange> exchanges_;
};
