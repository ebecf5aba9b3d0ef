/*
 * Loads the RTSP client library at run time and records what it delivers. Each recording handler
 * lets Note() count late calls, copies fields out of the library's record under mutex_, then wakes
 * WaitFor, whose predicate reads those vectors under the same lock.
 */
#include "rtsp_client_harness.h"

#include <dlfcn.h>

#include <cstring>

namespace rtsptest {

RtspLibrary::RtspLibrary() {
  handle_ = dlopen(RTSP_CLIENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  // Both function pointers stay null here, so loaded() is false and Create() must not be called.
  if (handle_ == nullptr) return;
  create_ = reinterpret_cast<CreateGSRFunc>(dlsym(handle_, "CreateGSR"));
  release_ = reinterpret_cast<ReleaseGSRFunc>(dlsym(handle_, "ReleaseGSR"));
}

RtspLibrary::~RtspLibrary() {
  // Clients must be released first, as their code lives in this library.
  if (handle_ != nullptr) dlclose(handle_);
}

void RecordingCallback::Note() {
  if (stopped_) ++late_;
}

int32_t RecordingCallback::OnVideoFrame(void* frame, intptr_t) {
  Note();
  const auto* f = static_cast<const VideoFrameRecord*>(frame);
  static const uint8_t kLong[] = {0, 0, 0, 1}, kShort[] = {0, 0, 1};
  // Length is tested first so memcmp stays inside a short frame; 00 00 01 65 fails the first test
  // and passes the second.
  const bool startCode = (f->length >= 4 && std::memcmp(f->data, kLong, 4) == 0) ||
                         (f->length >= 3 && std::memcmp(f->data, kShort, 3) == 0);
  std::function<void()> once;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    frames.push_back(
        {f->codec, f->width, f->height, f->sequence, f->key_frame, f->length, f->tick, startCode});
    once = std::move(nextFrame_);
    // A moved-from std::function has an unspecified value; clearing it keeps the hook to one run.
    nextFrame_ = nullptr;
  }
  changed_.notify_all();
  // Runs unlocked, because a hook calling OnNextFrame or WaitFor would otherwise deadlock on
  // mutex_.
  if (once) {
    once();
    std::lock_guard<std::mutex> lock(mutex_);  // what once changed is seen by waiters
    changed_.notify_all();
  }
  return 0;
}

int32_t RecordingCallback::OnPicture(void* picture, intptr_t) {
  Note();
  const auto* p = static_cast<const PictureRecord*>(picture);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++pictureCount;
    // Pictures in other formats still raise pictureCount, but only the first three BGRX ones are
    // copied.
    if (pictures.size() < 3 && p->pixel_format == ipcamx::kPixelFormatBGRX) {
      pictures.push_back({p->width, p->height, p->stride, p->tick,
                          std::vector<uint8_t>(p->data, p->data + p->length)});
    }
  }
  changed_.notify_all();
  return 0;
}

int32_t RecordingCallback::OnAudio(void* audio, intptr_t) {
  Note();
  const auto* a = static_cast<const AudioRecord*>(audio);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    audioBlocks.push_back({a->codec, a->sample_rate, a->channels, a->length});
  }
  changed_.notify_all();
  return 0;
}

int32_t RecordingCallback::OnStatus(void* status, intptr_t) {
  Note();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    statuses.push_back(static_cast<const cbInfo*>(status)->ulType);
  }
  changed_.notify_all();
  return 0;
}

int32_t RecordingCallback::OnExtendData(int32_t kind, void* data, intptr_t) {
  Note();
  const auto* e = static_cast<const ExtendDataRecord*>(data);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    extensions.push_back({kind, e->data_type, e->profile,
                          std::vector<uint8_t>(e->data, e->data + e->length), e->seconds});
  }
  changed_.notify_all();
  return 0;
}

bool RecordingCallback::WaitFor(const std::function<bool(const RecordingCallback&)>& pred,
                                std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is tested before waiting, so a zero timeout still gives a locked look at the
  // state.
  return changed_.wait_for(lock, timeout, [&] { return pred(*this); });
}

void RecordingCallback::OnNextFrame(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces a hook that has not run yet.
  nextFrame_ = std::move(fn);
}

}  // namespace rtsptest
