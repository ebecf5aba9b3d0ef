// The host's callback object for a stream: counts what arrives, keeps the
// first decoded picture and the time to the first key frame.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

#include "ipcamx/ipcamx.h"
#include "ipcamx/media_records.h"
#include "png_snapshot.h"
#include "probe_events.h"
#include "probe_output.h"

// All tallies begin at zero, so assigning {} clears a whole set in one step, as TakeWindow does.
struct VideoCounts {
  uint64_t frames = 0, keyFrames = 0, bytes = 0, pictures = 0, audio = 0;
  uint64_t extensions = 0, payloads = 0, statuses = 0;
};

// Counts what arrives and keeps the first decoded picture; prints status
// records other than extension payloads as they come.
class VideoCallbackCtrl final : public IIPCamXCallbackCtrl {
 public:
  // The key frame clock starts at construction, so time spent connecting counts toward
  // FirstKeyFrame unless MarkStart is called later.
  VideoCallbackCtrl(bool keepPicture, bool printStatus)
      : keepPicture_(keepPicture), printStatus_(printStatus), start_(Clock::now()) {}

  int32_t Reserved0(void*, intptr_t) override { return 0; }
  int32_t Reserved1(void*, intptr_t) override { return 0; }
  int32_t Reserved4(void*, intptr_t) override { return 0; }
  int32_t Reserved6(void*, intptr_t) override { return 0; }
  int32_t Reserved7(void*, intptr_t) override { return 0; }

  int32_t OnVideoFrame(void* frame, intptr_t) override {
    if (frame == nullptr) return 0;
    const auto* f = static_cast<const VideoFrameRecord*>(frame);
    std::lock_guard<std::mutex> guard(mutex_);
    for (VideoCounts* c : {&window_, &total_}) {
      ++c->frames;
      c->keyFrames += f->key_frame != 0 ? 1 : 0;
      c->bytes += f->length;
    }
    const bool firstKey = f->key_frame != 0 && !firstKey_;
    if (firstKey) firstKey_ = Clock::now() - start_;
    codec_ = f->codec;
    width_ = f->width;
    height_ = f->height;
    if (firstKey) arrived_.notify_all();
    return 0;
  }

  int32_t OnPicture(void* picture, intptr_t) override {
    if (picture == nullptr) return 0;
    const auto* p = static_cast<const PictureRecord*>(picture);
    std::lock_guard<std::mutex> guard(mutex_);
    ++window_.pictures;
    ++total_.pictures;
    if (keepPicture_ && picture_.pixels.empty() && p->pixel_format == ipcamx::kPixelFormatBGRX &&
        p->data != nullptr && p->length >= p->stride * p->height) {
      picture_.width = p->width;
      picture_.height = p->height;
      picture_.stride = p->stride;
      picture_.pixels.assign(p->data, p->data + p->length);
      arrived_.notify_all();
    }
    return 0;
  }

  int32_t OnAudio(void*, intptr_t) override {
    std::lock_guard<std::mutex> guard(mutex_);
    ++window_.audio;
    ++total_.audio;
    return 0;
  }

  int32_t OnStatus(cbInfo* status, intptr_t) override {
    if (status == nullptr) return 0;
    std::unique_lock<std::mutex> guard(mutex_);
    if (status->ulType == cbInfo::kTypeExtendPayload) {
      ++window_.payloads;
      ++total_.payloads;
      return 0;
    }
    ++window_.statuses;
    ++total_.statuses;
    if (!printStatus_) return 0;
    const std::string line = DescribeStatusRecord(*status);
    guard.unlock();
    std::lock_guard<std::mutex> printing(printMutex_);
    std::fprintf(ProbeOut(), "  %s\n", line.c_str());
    std::fflush(ProbeOut());
    return 0;
  }

  // Status lines wait while the caller holds this: an action and the line
  // that reports it are printed before what the action caused.
  std::unique_lock<std::mutex> HoldStatusLines() {
    return std::unique_lock<std::mutex>(printMutex_);
  }

  int32_t OnExtendData(int32_t, void*, intptr_t) override {
    std::lock_guard<std::mutex> guard(mutex_);
    ++window_.extensions;
    ++total_.extensions;
    return 0;
  }

  // The counts since the last call, and the stream's codec and size.
  VideoCounts TakeWindow(uint32_t& codec, uint32_t& width, uint32_t& height) {
    // Copying and clearing under one lock means no arrival is lost or counted in two windows. The
    // totals stay untouched, and codec, width and height are 0 until the first frame has come.
    std::lock_guard<std::mutex> guard(mutex_);
    VideoCounts out = window_;
    window_ = {};
    codec = codec_;
    width = width_;
    height = height_;
    return out;
  }

  VideoCounts Total() {
    std::lock_guard<std::mutex> guard(mutex_);
    return total_;
  }

  // Returns a copy, so the caller can work on it without the lock. Its pixels are empty if no
  // picture was kept.
  BgrxPicture Picture() {
    std::lock_guard<std::mutex> guard(mutex_);
    return picture_;
  }

  // Measures the first key frame from now on.
  void MarkStart() {
    // The start and the old result change together, so a reader can't pair a new start with an
    // earlier key frame. Counts and the kept picture are not reset.
    std::lock_guard<std::mutex> guard(mutex_);
    start_ = Clock::now();
    firstKey_.reset();
  }

  // Wait up to deadline for the first key frame since MarkStart, or for the
  // kept picture; true when it came.
  bool WaitForKeyFrame(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_until(lock, deadline, [&] { return firstKey_.has_value(); });
  }
  bool WaitForPicture(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_until(lock, deadline, [&] { return !picture_.pixels.empty(); });
  }

  // From construction (or MarkStart) to the first key frame, if one arrived.
  std::optional<std::chrono::steady_clock::duration> FirstKeyFrame() {
    std::lock_guard<std::mutex> guard(mutex_);
    return firstKey_;
  }

 private:
  using Clock = std::chrono::steady_clock;
  const bool keepPicture_;
  const bool printStatus_;
  Clock::time_point start_;
  std::optional<Clock::duration> firstKey_;
  std::mutex mutex_;
  std::mutex printMutex_;  // after mutex_, never while holding it
  std::condition_variable arrived_;
  VideoCounts window_, total_;
  uint32_t codec_ = 0, width_ = 0, height_ = 0;
  BgrxPicture picture_;
};

// The dash also covers codec 0, which is what TakeWindow hands out before the first frame.
inline const char* VideoCodecName(uint32_t codec) {
  switch (codec) {
    case ipcamx::kCodecH264:
      return "H.264";
    case ipcamx::kCodecH265:
      return "H.265";
    default:
      return "-";
  }
}
