#pragma once

// A host-side stand-in for the plug-in's media callback object: it records
// what the RTSP client library delivers and lets a test wait for it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "ipcamx/media_records.h"
#include "ipcamx/rtsp_client.h"

namespace rtsptest {

// The staged library, opened with dlopen as the plug-in does.
class RtspLibrary {
 public:
  RtspLibrary();
  ~RtspLibrary();
  bool loaded() const { return create_ != nullptr && release_ != nullptr; }
  IRtspClient* Create() const { return create_(); }
  void Release(IRtspClient* client) const { release_(client); }

 private:
  void* handle_ = nullptr;
  CreateGSRFunc create_ = nullptr;
  ReleaseGSRFunc release_ = nullptr;
};

struct FrameSeen {
  uint32_t codec, width, height, sequence, key, length, tick;
  bool startCode;  // the data begins with 00 00 00 01 or 00 00 01
};

struct PictureSeen {
  uint32_t width = 0, height = 0, stride = 0, tick = 0;
  std::vector<uint8_t> bgrx;
};

struct ExtensionSeen {
  int32_t kind;
  uint32_t dataType, profile;
  std::vector<uint8_t> data;
  int32_t seconds;
};

class RecordingCallback final : public CIPCamXObjectCallback {
 public:
  using Clock = std::chrono::steady_clock;

  int32_t Reserved0(void*, intptr_t) override { return 0; }
  int32_t Reserved1(void*, intptr_t) override { return 0; }
  int32_t OnVideoFrame(void* frame, intptr_t) override;
  int32_t OnPicture(void* picture, intptr_t) override;
  int32_t Reserved4(void*, intptr_t) override { return 0; }
  int32_t OnAudio(void*, intptr_t) override;
  int32_t Reserved6(void*, intptr_t) override { return 0; }
  int32_t Reserved7(void*, intptr_t) override { return 0; }
  int32_t OnStatus(void* status, intptr_t) override;
  int32_t OnExtendData(int32_t kind, void* data, intptr_t) override;

  // Waits until pred holds over the recorded state (called under the lock).
  bool WaitFor(const std::function<bool(const RecordingCallback&)>& pred,
               std::chrono::milliseconds timeout);

  // After this, every callback counts as a late one.
  void MarkStopped() { stopped_ = true; }
  int lateCalls() const { return late_; }
  // Runs once inside the next frame callback (on the library's thread).
  void OnNextFrame(std::function<void()> fn);

  // Read under WaitFor's lock, or after the client was stopped.
  std::vector<FrameSeen> frames;
  std::vector<PictureSeen> pictures;  // the first few only
  int pictureCount = 0;
  std::vector<ExtensionSeen> extensions;
  std::vector<uint32_t> statuses;
  struct AudioSeen {
    uint32_t codec, sampleRate, channels, length;
  };
  std::vector<AudioSeen> audioBlocks;

 private:
  void Note();
  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<bool> stopped_{false};
  std::atomic<int> late_{0};
  std::function<void()> nextFrame_;
};

}  // namespace rtsptest
