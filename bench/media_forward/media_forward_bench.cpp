// Time to forward one (non-key) video frame from the RTSP client library's
// call through the media callback object to the host's operation, against a
// direct call of the host's operation measured in the same run.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "ipcamx/callbacks.h"
#include "ipcamx/media_records.h"
#include "media/ipcam_object_callback.h"
#include "null_callback_ctrl.h"

namespace {

constexpr double kTargetNs = 1000.0;

class CountingHost final : public NullCallbackCtrl {
 public:
  int32_t OnVideoFrame(void* frame, intptr_t) override {
    // Read what a host reads, so the forwarding cannot be skipped.
    uint32_t stamp;
    std::memcpy(&stamp, static_cast<const uint8_t*>(frame) + 4, sizeof(stamp));
    sum.store(sum.load(std::memory_order_relaxed) + stamp, std::memory_order_relaxed);
    return 0;
  }
  std::atomic<uint64_t> sum{0};
};

// Best of several rounds of n calls, in nanoseconds a call.
template <typename Call>
double BestNsPerCall(Call call, uint32_t n) {
  double best = 1e18;
  for (int round = 0; round < 7; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < n; ++i) call(i);
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count() / n);
  }
  return best;
}

}  // namespace

int main() {
  CountingHost host;
  const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
  ipcam_object_callback object(0, 3, mac, &host);
  // The library holds the object by this base and calls through its table.
  CIPCamXObjectCallback* volatile library = &object;
  IIPCamXCallbackCtrl* volatile direct = &host;

  static uint8_t payload[4096];
  VideoFrameRecord frame{};
  frame.codec = ipcamx::kCodecH264;
  frame.data = payload;
  frame.length = sizeof(payload);

  constexpr uint32_t kCalls = 2000000;
  const double forwardNs = BestNsPerCall(
      [&](uint32_t i) {
        frame.sequence = i;
        library->OnVideoFrame(&frame, 0);
      },
      kCalls);
  const double directNs = BestNsPerCall(
      [&](uint32_t i) {
        frame.sequence = i;
        direct->OnVideoFrame(&frame, 0);
      },
      kCalls);

  std::printf("media forward: %.1f ns a frame through the callback, %.1f ns direct host call\n",
              forwardNs, directNs);
  std::printf("media forward: %.4f of the 1 us target (%.2fx the direct call)\n",
              forwardNs / kTargetNs, directNs > 0 ? forwardNs / directNs : 0.0);
  std::printf(
      "bench-row\tframes: media callback per forwarded frame\t%.1f ns\t%.1f ns (direct "
      "host call)\t%.2fx\t< 1 us\n",
      forwardNs, directNs, directNs > 0 ? forwardNs / directNs : 0.0);
  return forwardNs < kTargetNs ? 0 : 1;
}
