// The process-wide table of device SDK sessions used for talk-back: one
// entry per recorder channel.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "ipcamx/ks_sdk.h"

// The SDK's functions; the linked library unless a test hands in others.
struct KSSDKApi {
  void* (*create_device)();
  int32_t (*device_login_ex)(void* block);
  int32_t (*get_device_type)(void* device);
  uint8_t (*has_ability)(void* device, const char* json);
  void* (*start_talk_to_channel)(void* device, const char* json, KSTalkCallback talk, void* user);
  int32_t (*stop_talk)(void* talk);
  int32_t (*device_logout)(void* device);
  int32_t (*destroy_device)(void* device);

  static const KSSDKApi& Linked();
};

class CKSSDKDll {
 public:
  static constexpr uint32_t kEntries = 256;
  static constexpr uint32_t kTalkToDevice = 0xFFFF;
  static constexpr uint32_t kHalfDuplexBit = 2;
  // How long a logout waits for a connection message still being handled.
  static constexpr uint32_t kMessageDrainMs = 30000;

  struct Entry {
    CKSSDKDll* owner = nullptr;
    uint8_t connected = 0;
    std::wstring address;
    std::wstring userName;
    std::wstring password;
    void* device = nullptr;
    void* talkSession = nullptr;
    int32_t channel = -1;
    std::wstring reportedAddress;
    int32_t port = 0;
    int32_t https = 0;
    std::wstring cookie;
    std::wstring token;

    // Connection messages being handled now; a logout waits for them.
    int32_t messagesInFlight = 0;
    // A host-thread operation (start or stop) runs on this entry.
    bool hostBusy = false;
    // The recorder ("address:port") and its channel the entry serves, so
    // that two recorders' same channel have entries of their own; empty and
    // -1 for an entry addressed by its index alone.
    std::wstring recorder;
    int32_t camera = -1;
  };

  explicit CKSSDKDll(const KSSDKApi& api = KSSDKApi::Linked());
  CKSSDKDll(const CKSSDKDll&) = delete;
  CKSSDKDll& operator=(const CKSSDKDll&) = delete;

  // The process-wide table: created once, at the first call with create set,
  // even when two connections ask at the same moment; never destroyed.
  static CKSSDKDll* Shared(bool create);
  // Tests: the functions a table created afterwards by Shared calls.
  static void UseApiForShared(const KSSDKApi* api);

  void Init(uint32_t channel, uint32_t talkFlags);
  void Login(uint32_t channel, const std::wstring& address, int32_t port,
             const std::wstring& userName, const std::wstring& password);
  bool StartTalk(uint32_t channel);
  void Logout(uint32_t channel);

  static void connction_callback_fun(const char* message, void* user);
  static void talk_callback_fun(const char* message, void* user);

  // Orders the host threads' start and stop of one channel.
  class HostTurn {
   public:
    HostTurn(CKSSDKDll& table, uint32_t channel);
    // The entry of recorder's camera: the one it has, else (with claim) the
    // entry of the camera's index while no other recorder's session holds
    // it, else a free one. Entry() is kEntries when there is none.
    HostTurn(CKSSDKDll& table, const std::wstring& recorder, uint32_t camera, bool claim);
    ~HostTurn();
    HostTurn(const HostTurn&) = delete;
    HostTurn& operator=(const HostTurn&) = delete;

    uint32_t Entry() const { return channel_; }

   private:
    CKSSDKDll& table_;
    uint32_t channel_;
  };

  // The texts handed to the SDK.
  static std::string AbilityJson(uint32_t channel, uint32_t talkFlags);
  static std::string TalkJson(uint32_t channel, uint32_t talkFlags);
  std::string LoginJson(uint32_t channel);

  // A copy of an entry's fields (tests, logs).
  Entry Snapshot(uint32_t channel);
  uint32_t TalkFlags() const;

 private:
  void LoginDevice(Entry& entry);
  // The channel the texts name for entry index (under the table lock).
  uint32_t CameraOf(uint32_t index) const;
  void OnConnectionStatus(Entry& entry, const char* message);

  const KSSDKApi& api_;
  mutable std::mutex lock_;  // every entry field and the talk flags
  std::condition_variable changed_;
  Entry entries_[kEntries];
  uint32_t talkFlags_ = 0;
};
