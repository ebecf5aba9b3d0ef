// Cores set up as a connected connection would be, without a recorder
// login, and a host callback-control object that records what it receives.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/kestrion_core.h"
#include "ipcamx-probe/null_callback_ctrl.h"
#include "ipcamx/callbacks.h"
#include "ipcamx/status_record.h"

struct CoreSetup {
  uint16_t port = 1;
  std::string address = "127.0.0.1";
  std::string user = "admin";
  int32_t index = 0;    // connection index
  int32_t channel = 0;  // the channel the connection serves
  uint32_t channels = 4;
  uint32_t streams = 2;
  uint16_t alarmInputs = 0;
  uint16_t alarmOutputs = 0;
  std::wstring token = L"tok";
  std::wstring cookie = L"cookie";
  bool withHttpClient = true;
};

class KSEventsTestAccess {
 public:
  // Connection parameters, profile list (CH1_0, CH1_1, ...), counts, root
  // object and HTTP client; connected.
  static void Prepare(CKestrionCore& core, const CoreSetup& setup);
  static void SetConnected(CKestrionCore& core, bool connected);
  static void SetReleasing(CKestrionCore& core, bool releasing);
  static void SetEventBitMask(CKestrionCore& core, uint32_t mask);
  static void SetPictureMode(CKestrionCore& core, int32_t mode);
  static void SetChannel(CKestrionCore& core, int32_t channel);
  static void DropRootObject(CKestrionCore& core);
  // Only what a login needs: the account, the root object, the HTTP client.
  static void PrepareLogin(CKestrionCore& core, uint16_t port, const std::string& user,
                           const std::string& password, int32_t index);
  static void SetProfileToken(CKestrionCore& core, const std::string& token);
};

// One status record as the host received it, with a copy of its data.
struct ReceivedRecord {
  int32_t camera = 0;
  uint32_t type = 0;
  uint32_t length = 0;
  IPCamXTime time{};
  std::vector<uint8_t> data;
  intptr_t context = 0;

  template <typename T>
  T As() const {
    T out{};
    std::memcpy(&out, data.data(), std::min(sizeof(T), data.size()));
    return out;
  }
};

class RecordingCallbackCtrl final : public NullCallbackCtrl {
 public:
  int32_t OnStatus(cbInfo* status, intptr_t context) override;

  std::vector<ReceivedRecord> Records() const;
  std::vector<ReceivedRecord> RecordsOf(uint32_t type) const;
  void Clear();
  // Waits until pred holds for the records received so far.
  bool WaitFor(const std::function<bool(const std::vector<ReceivedRecord>&)>& pred,
               uint32_t timeoutMs) const;

  // The nth record (from 1) of a type holds the calling thread inside the
  // callback until Unblock: a test changes state while the event thread
  // stands at a known point.
  void BlockAt(uint32_t type, size_t nth);
  bool WaitBlocked(uint32_t timeoutMs);
  void Unblock();

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cond_;
  std::vector<ReceivedRecord> records_;
  uint32_t gateType_ = 0;
  size_t gateNth_ = 0;
  size_t gateSeen_ = 0;
  bool gateHolding_ = false;
};

// Event answers in the recorder's form.
std::string EventAnswer(int32_t readerId, int32_t sequence, int32_t lap,
                        const std::string& alarmList = "");
