#include "audio/ks_sdk_dll.h"

#include <json/json.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>

#include "api/json_lookup.h"
#include "core/core_use.h"
#include "platform/debug_output.h"
#include "platform/text.h"

namespace {

// One lock for every table: a connection message names only its entry, and
// the entry's owner is read under it.
std::mutex& TableLock() {
  static std::mutex lock;
  return lock;
}

// Read once, when the shared table is built; null selects the linked library, and a later change
// does not affect the existing table.
std::atomic<const KSSDKApi*> g_sharedApi{nullptr};
// Stored only after construction, so Shared(false) returns either null or a complete table and
// never creates one.
std::atomic<CKSSDKDll*> g_shared{nullptr};

void IgnoreSecond(int32_t, int32_t, void*) {}

// False for null text, text that does not parse, a root that is not an object, or a status that is
// missing or not a string; status is then left unchanged. On success root stays filled, so the
// caller can read further members from it.
bool ParseStatus(const char* text, Json::Value& root, std::string& status) {
  if (text == nullptr) return false;
  // json::Parse refuses deep nesting instead of throwing out of the SDK's thread.
  if (!json::Parse(std::string_view(text, std::strlen(text)), root) || !root.isObject()) {
    return false;
  }
  const Json::Value* member = json::Find(root, {"status"});
  if (member == nullptr || !member->isString()) return false;
  status = member->asString();
  return true;
}

std::string WriteJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  return Json::writeString(builder, value);
}

std::wstring TextMember(const Json::Value& object, const char* name) {
  // This lookup does not insert a missing member, but it requires an object, so the caller checks
  // the type of the value first.
  const Json::Value* member = object.find(name, name + std::strlen(name));
  if (member == nullptr || !member->isString()) return {};
  return platform::AnsiToWide(member->asString());
}

int32_t IntMember(const Json::Value& object, const char* name) {
  const Json::Value* member = object.find(name, name + std::strlen(name));
  // A number sent as text, such as "443", or one outside the int range gives 0, the same as a
  // missing member.
  if (member == nullptr || !member->isInt()) return 0;
  return member->asInt();
}

}  // namespace

const KSSDKApi& KSSDKApi::Linked() {
  // The initializers are positional and must follow the member order of KSSDKApi. Several members
  // share one signature, so swapping two of them would still compile.
  static const KSSDKApi api{ks_create_device, ks_device_login_ex,       ks_get_device_type,
                            ks_has_ability,   ks_start_talk_to_channel, ks_stop_talk,
                            ks_device_logout, ks_destroy_device};
  return api;
}

CKSSDKDll::CKSSDKDll(const KSSDKApi& api) : api_(api) {}

CKSSDKDll* CKSSDKDll::Shared(bool create) {
  if (!create) return g_shared.load();
  static CKSSDKDll* const table = [] {
    const KSSDKApi* api = g_sharedApi.load();
    // Never destroyed: SDK threads may still hand messages to its entries.
    return new CKSSDKDll(api != nullptr ? *api : KSSDKApi::Linked());
  }();
  g_shared.store(table);
  return table;
}

void CKSSDKDll::UseApiForShared(const KSSDKApi* api) {
  g_sharedApi.store(api);
}

uint32_t CKSSDKDll::TalkFlags() const {
  std::lock_guard<std::mutex> guard(TableLock());
  return talkFlags_;
}

CKSSDKDll::Entry CKSSDKDll::Snapshot(uint32_t channel) {
  std::lock_guard<std::mutex> guard(TableLock());
  return channel < kEntries ? entries_[channel] : Entry{};
}

CKSSDKDll::HostTurn::HostTurn(CKSSDKDll& table, uint32_t channel)
    : table_(table), channel_(channel) {
  // An invalid channel takes no turn, and the destructor repeats this test so that it does not
  // release one.
  if (channel_ >= kEntries) return;
  std::unique_lock<std::mutex> guard(TableLock());
  // The turn is a flag, not a held mutex, so connection messages can still take the table lock
  // while a host thread works. It is not recursive: a second turn on the same channel in the same
  // thread would wait forever.
  table_.changed_.wait(guard, [this] { return !table_.entries_[channel_].hostBusy; });
  table_.entries_[channel_].hostBusy = true;
}

CKSSDKDll::HostTurn::HostTurn(CKSSDKDll& table, const std::wstring& recorder, uint32_t camera,
                              bool claim)
    : table_(table), channel_(kEntries) {
  if (camera >= kEntries) return;
  auto unused = [](const CKSSDKDll::Entry& e) {
    return e.device == nullptr && e.talkSession == nullptr && !e.hostBusy &&
           e.messagesInFlight == 0;
  };
  std::unique_lock<std::mutex> guard(TableLock());
  for (;;) {
    uint32_t chosen = kEntries;
    for (uint32_t i = 0; i < kEntries && chosen == kEntries; ++i) {
      const CKSSDKDll::Entry& e = table_.entries_[i];
      if (e.recorder == recorder && e.camera == static_cast<int32_t>(camera)) chosen = i;
    }
    if (chosen == kEntries && claim) {
      const CKSSDKDll::Entry& own = table_.entries_[camera];
      if (own.recorder.empty() || unused(own)) chosen = camera;
    }
    for (uint32_t i = 0; i < kEntries && chosen == kEntries && claim; ++i) {
      if (unused(table_.entries_[i])) chosen = i;
    }
    if (chosen == kEntries) return;  // every entry serves a session
    CKSSDKDll::Entry& entry = table_.entries_[chosen];
    if (entry.hostBusy) {
      // Another start or stop runs on it; choose again once it is done.
      table_.changed_.wait(guard);
      continue;
    }
    entry.hostBusy = true;
    entry.recorder = recorder;
    entry.camera = static_cast<int32_t>(camera);
    channel_ = chosen;
    return;
  }
}

CKSSDKDll::HostTurn::~HostTurn() {
  if (channel_ >= kEntries) return;
  std::lock_guard<std::mutex> guard(TableLock());
  table_.entries_[channel_].hostBusy = false;
  // Turns of all channels and draining logouts wait on this one condition, so waking a single
  // waiter could pick one whose condition is still false.
  table_.changed_.notify_all();
}

std::string CKSSDKDll::AbilityJson(uint32_t channel, uint32_t talkFlags) {
  Json::Value root(Json::objectValue);
  root["channel"] = Json::UInt(channel);
  // Must be tested before the half duplex bit, because 0xFFFF contains that bit too. Flags of 2
  // give half duplex, 1 gives full duplex and 0xFFFF gives the device term.
  if (talkFlags == kTalkToDevice) {
    root["term"] = "talk to device";
  } else if ((talkFlags & kHalfDuplexBit) != 0) {
    root["term"] = "talk to channel half duplex";
  } else {
    root["term"] = "talk to channel full duplex";
  }
  return WriteJson(root);
}

std::string CKSSDKDll::TalkJson(uint32_t channel, uint32_t talkFlags) {
  Json::Value root(Json::objectValue);
  root["channel"] = Json::UInt(channel);
  // Talk to the whole device counts as full duplex even though its value has the half duplex bit
  // set.
  const bool half = talkFlags != kTalkToDevice && (talkFlags & kHalfDuplexBit) != 0;
  root["talk mode"] = half ? "half duplex" : "full duplex";
  return WriteJson(root);
}

// Indexes the table directly, so the channel must be below kEntries; Login checks this before it
// gets here.
std::string CKSSDKDll::LoginJson(uint32_t channel) {
  Json::Value root(Json::objectValue);
  {
    std::lock_guard<std::mutex> guard(TableLock());
    const Entry& entry = entries_[channel];
    root["ip or id"] = platform::WideToAnsi(entry.address);
    root["port"] = entry.port;
    root["user"] = platform::WideToAnsi(entry.userName);
    root["password"] = platform::WideToAnsi(entry.password);
  }
  root["ddns id server addr"] = "()";
  root["protocol"] = "https";
  root["p2p type"] = "ip";
  root["oem type"] = "B52";
  return WriteJson(root);
}

void CKSSDKDll::Init(uint32_t channel, uint32_t talkFlags) {
  if (channel >= kEntries) {
    platform::DebugOutputW(">>NorKSIPcam<< CKSSDKDll::Init nCam error\n");
    return;
  }
  std::lock_guard<std::mutex> guard(TableLock());
  Entry& entry = entries_[channel];
  Entry fresh;
  fresh.messagesInFlight = entry.messagesInFlight;
  fresh.hostBusy = entry.hostBusy;
  fresh.recorder = entry.recorder;
  fresh.camera = entry.camera;
  entry = std::move(fresh);
  talkFlags_ = talkFlags;
}

uint32_t CKSSDKDll::CameraOf(uint32_t index) const {
  const int32_t camera = entries_[index].camera;
  return camera >= 0 ? static_cast<uint32_t>(camera) : index;
}

void CKSSDKDll::Login(uint32_t channel, const std::wstring& address, int32_t port,
                      const std::wstring& userName, const std::wstring& password) {
  uint32_t camera = channel;
  if (channel < kEntries) {
    std::lock_guard<std::mutex> guard(TableLock());
    camera = CameraOf(channel);
  }
  platform::DebugOutputW(
      platform::Format(">>KSIPCam<< CKSSDKDll::Login nCam(%d)\n", static_cast<int>(camera)));
  if (channel >= kEntries) return;
  {
    std::lock_guard<std::mutex> guard(TableLock());
    Entry& entry = entries_[channel];
    entry.address = address;
    entry.port = port;
    entry.userName = userName;
    entry.password = password;
  }
  void* device = api_.create_device();
  {
    std::lock_guard<std::mutex> guard(TableLock());
    Entry& entry = entries_[channel];
    entry.device = device;
    entry.owner = this;
    entry.channel = static_cast<int32_t>(channel);
  }
  LoginDevice(entries_[channel]);
}

void CKSSDKDll::LoginDevice(Entry& entry) {
  void* device = nullptr;
  uint32_t channel = 0;
  {
    std::lock_guard<std::mutex> guard(TableLock());
    device = entry.device;
    channel = static_cast<uint32_t>(entry.channel);
  }
  api_.device_logout(device);
  const std::string json = LoginJson(channel);

  KSLoginParam block;
  std::memset(&block, 0, sizeof(block));
  block.device = device;
  block.json = json.c_str();
  block.connection = connction_callback_fun;
  block.second = IgnoreSecond;
  // This address stays usable for later messages because the entries are a fixed array inside the
  // table and do not move.
  block.user = &entry;
  platform::DebugOutputW(">>VARuvuzEzu<< CKSSDKDll::LoginDevice-1 \n");
  api_.device_login_ex(&block);
  platform::DebugOutputW(">>VARuvuzEzu<< CKSSDKDll::LoginDevice-2 \n");
}

void CKSSDKDll::connction_callback_fun(const char* message, void* user) {
  LibraryCallbackScope library;
  try {
    Entry* entry = static_cast<Entry*>(user);
    CKSSDKDll* owner = nullptr;
    if (message != nullptr && entry != nullptr) {
      std::lock_guard<std::mutex> guard(TableLock());
      owner = entry->owner;
      if (owner != nullptr) ++entry->messagesInFlight;
    }
    if (owner == nullptr) {
      platform::DebugOutputW(">>VARUVuzEzu<< connction_callback_fun failed\n");
      return;
    }
    struct Done {
      CKSSDKDll& table;
      Entry& entry;
      ~Done() {
        std::lock_guard<std::mutex> guard(TableLock());
        --entry.messagesInFlight;
        table.changed_.notify_all();
      }
    } done{*owner, *entry};
    owner->OnConnectionStatus(*entry, message);
  } catch (...) {
    // Nothing goes back into the SDK's thread.
  }
}

// Acts on the status text: "success" stores the reported details and starts the talk, "p2p mode"
// and "relay mode" change nothing, and other texts, unknown ones included, mark the entry as not
// connected.
void CKSSDKDll::OnConnectionStatus(Entry& entry, const char* message) {
  Json::Value root;
  std::string status;
  if (!ParseStatus(message, root, status)) return;
  platform::DebugOutputA(platform::Format(">>VARUVuzEzu<< KSSDK connction_callback status: %s .\n",
                                          status.substr(0, 256).c_str()));

  enum class State { kConnected, kNotConnected, kNoChange } state = State::kNotConnected;
  if (status == "connecting") {
    state = State::kNotConnected;
  } else if (status == "success") {
    state = State::kConnected;
  } else if (status == "p2p mode" || status == "relay mode") {
    state = State::kNoChange;
  }

  if (state == State::kNoChange) return;
  void* device = nullptr;
  int32_t channel = -1;
  {
    std::lock_guard<std::mutex> guard(TableLock());
    if (state == State::kNotConnected) {
      entry.connected = 0;
      return;
    }
    // Without an info object the earlier details stay in place and the entry still becomes
    // connected.
    const Json::Value* info = json::Find(root, {"info"});
    if (info != nullptr && info->isObject()) {
      entry.reportedAddress = TextMember(*info, "ip");
      // Replaces the port given to Login; a message without a usable port stores 0.
      entry.port = IntMember(*info, "port");
      entry.https = IntMember(*info, "is_https");
      entry.cookie = TextMember(*info, "cookie");
      entry.token = TextMember(*info, "token");
    }
    entry.connected = 1;
    // Copied out so that the SDK calls below run without the lock, which StartTalk takes again
    // itself.
    device = entry.device;
    channel = entry.channel;
  }
  api_.get_device_type(device);
  // The channel is -1 when the entry has been reset and not logged in again, and then no talk is
  // started.
  if (channel >= 0) StartTalk(static_cast<uint32_t>(channel));
}

bool CKSSDKDll::StartTalk(uint32_t channel) {
  if (channel >= kEntries) return false;
  void* device = nullptr;
  void* previous = nullptr;
  uint32_t flags = 0;
  uint32_t camera = channel;
  {
    std::lock_guard<std::mutex> guard(TableLock());
    Entry& entry = entries_[channel];
    previous = entry.talkSession;
    entry.talkSession = nullptr;
    device = entry.device;
    flags = talkFlags_;
    camera = CameraOf(channel);
  }
  if (previous != nullptr) api_.stop_talk(previous);

  const std::string ability = AbilityJson(camera, flags);
  if (api_.has_ability(device, ability.c_str()) == 0) {
    platform::DebugOutputW(">>VARUVuzEzu<< start 2 way failed, server not support\n");
    return false;
  }
  const std::string talk = TalkJson(camera, flags);
  void* session = api_.start_talk_to_channel(device, talk.c_str(), talk_callback_fun, this);
  if (session == nullptr) {
    platform::DebugOutputW(">>VARUVuzEzu<< start 2 way failed, info->talk_session = 0\n");
    return false;
  }
  void* replaced = nullptr;
  {
    std::lock_guard<std::mutex> guard(TableLock());
    replaced = entries_[channel].talkSession;
    entries_[channel].talkSession = session;
  }
  if (replaced != nullptr) api_.stop_talk(replaced);
  platform::DebugOutputW(">>VARUVuzEzu<< start 2 way OK\n");
  return true;
}

void CKSSDKDll::talk_callback_fun(const char* message, void*) {
  try {
    Json::Value root;
    std::string status;
    ParseStatus(message, root, status);  // read, never acted on
  } catch (...) {
  }
}

// Ends the talk and the login of one channel. A repeated call, or one for an invalid channel,
// finds null handles and makes no SDK calls. Calling it while handling a connection message of the
// same channel would wait the full drain time, since that message is itself counted.
void CKSSDKDll::Logout(uint32_t channel) {
  platform::DebugOutputW(">>VARUvuzEzu<< CKSSDKDll::Logout-1\n");
  void* talk = nullptr;
  void* device = nullptr;
  bool drained = true;
  if (channel < kEntries) {
    std::unique_lock<std::mutex> guard(TableLock());
    Entry& entry = entries_[channel];
    // Later messages for this login are refused; one being handled now
    // finishes before its device is freed.
    entry.owner = nullptr;
    // The wait releases the table lock, which the running handler needs in order to finish and
    // lower the count.
    drained = changed_.wait_for(guard, std::chrono::milliseconds(kMessageDrainMs),
                                [&entry] { return entry.messagesInFlight == 0; });
    talk = entry.talkSession;
    entry.talkSession = nullptr;
    // After a timeout the device stays in the entry and is not freed, because the running handler
    // may still use it; the talk session is stopped either way.
    if (drained) {
      device = entry.device;
      entry.device = nullptr;
    }
  }
  if (talk != nullptr) api_.stop_talk(talk);
  platform::DebugOutputW(">>VARUvuzEzu<< CKSSDKDll::Logout-2\n");
  platform::DebugOutputW(">>VARUvuzEzu<< CKSSDKDll::Logout-3\n");
  if (!drained) {
    platform::DebugOutputW(
        ">>VARUvuzEzu<< CKSSDKDll::Logout device kept: a connection message is still running\n");
  }
  // Comes after stop_talk so that the session ends while its device still exists.
  if (device != nullptr) {
    api_.device_logout(device);
    api_.destroy_device(device);
  }
  platform::DebugOutputW(">>VARUvuzEzu<< CKSSDKDll::Logout-4\n");
}
