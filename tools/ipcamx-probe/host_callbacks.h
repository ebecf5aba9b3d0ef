// The probe's two host callback objects. Every call is recorded; the calls
// come from the plug-in's threads.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ipcamx/callbacks.h"
#include "ipcamx/device_capability.h"

struct ConnectOutcome {
  int32_t result = 0;
  int32_t reserved = 0;
  IIPCamXObject* object = nullptr;
  bool hasCapability = false;
  DeviceCapability capability{};  // copied during the call
  int calls = 0;                  // how often the plug-in called back
};

class ProbeConnCallback final : public IIPCamXConnCallback {
 public:
  int32_t OnConnectResult(int32_t result, int32_t reserved, IIPCamXObject* object,
                          DeviceCapability* capability) override;

  // The first outcome, or nothing when none arrived within timeoutMs.
  std::optional<ConnectOutcome> Wait(uint32_t timeoutMs);
  int Calls() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::optional<ConnectOutcome> outcome_;
  int calls_ = 0;
};

// One recorded call of the callback-control object.
struct ControlCall {
  int position;  // 0..9, the operation's place in the table
  std::thread::id thread;
  int32_t kind = 0;         // position 9: the extension-data kind
  uint32_t statusType = 0;  // position 8: the status record's type
  int32_t camera = 0;       // position 8: its channel
};

class ProbeCallbackCtrl final : public IIPCamXCallbackCtrl {
 public:
  static constexpr int kPositions = 10;
  static constexpr size_t kKeptCalls = 256;

  int32_t Reserved0(void* record, intptr_t context) override;
  int32_t Reserved1(void* record, intptr_t context) override;
  int32_t OnVideoFrame(void* frame, intptr_t context) override;
  int32_t OnPicture(void* picture, intptr_t context) override;
  int32_t Reserved4(void* record, intptr_t context) override;
  int32_t OnAudio(void* audio, intptr_t context) override;
  int32_t Reserved6(void* record, intptr_t context) override;
  int32_t Reserved7(void* record, intptr_t context) override;
  int32_t OnStatus(cbInfo* status, intptr_t context) override;
  int32_t OnExtendData(int32_t kind, void* data, intptr_t context) override;

  // Calls per position; the first kKeptCalls calls in detail.
  std::array<uint64_t, kPositions> Counts() const;
  std::vector<ControlCall> Calls() const;

 private:
  void Record(ControlCall call);

  mutable std::mutex mutex_;
  std::array<uint64_t, kPositions> counts_{};
  std::vector<ControlCall> calls_;
};

// A name for each table position, for the summary.
const char* ControlPositionName(int position);
