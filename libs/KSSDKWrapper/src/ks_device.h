// One SDK device: a login to one recorder on a thread of its own, the
// recorder's channels and their talk abilities, and its talk sessions.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ipcamx/ks_sdk.h"
#include "platform/http.h"
#include "platform/thread.h"
#include "talk_session.h"

struct KSChannelAbility {
  std::string key;  // "CH1", "IP_CH2"
  bool talkFull = false;
  bool talkHalf = false;
};

struct KSTalk {
  std::unique_ptr<TalkSession> session;
};

class KSDevice {
 public:
  KSDevice() = default;
  ~KSDevice();
  KSDevice(const KSDevice&) = delete;
  KSDevice& operator=(const KSDevice&) = delete;

  // Starts the login thread; -1 when the block is unusable or a login runs.
  int32_t Login(const KSLoginParam& block);
  // Lets a login in flight finish, logs out the session the recorder gave
  // and forgets it.
  int32_t Logout();
  bool HasAbility(const std::string& json);
  KSTalk* StartTalk(const std::string& json);
  int32_t Type() const;
  // False while the login thread still runs; such a device is never freed.
  bool Idle();

 private:
  struct Account {
    std::string host;
    uint16_t port = 80;
    std::string user;
    std::string password;
    KSConnectionCallback callback = nullptr;
    void* userValue = nullptr;
  };

  uint32_t RunLogin(Account account);
  void Report(const Account& account, const std::string& message);
  // whileStopping: sent after Logout began (the logout itself).
  bool ApiCall(const Account& account, const std::wstring& path, const std::string& body,
               std::string& answer, std::wstring* headers, bool whileStopping = false);
  bool FindChannel(uint32_t channel, KSChannelAbility& out);

  std::mutex lock_;  // everything below
  std::unique_ptr<platform::Thread> thread_;
  std::unique_ptr<platform::HttpSession> session_;
  platform::HttpRequest* inFlight_ = nullptr;
  bool inFlightIsLogin_ = false;
  std::atomic<bool> stopping_{false};
  bool loggedIn_ = false;
  Account account_;
  std::wstring token_;
  std::wstring cookie_;
  uint16_t rtspPort_ = 554;
  std::vector<KSChannelAbility> channels_;
};
