/*
 * Support code that puts a core into a chosen state without the full connect sequence, and a host
 * callback that records what the core reports. Prepare builds a connected core directly, while
 * PrepareLogin sets up only what a real login needs. Both replace the root object, so a host
 * callback has to be attached afterwards. The callback copies each record under a mutex, and tests
 * on another thread can wait for records or hold the reporting thread at a chosen one.
 */
#include "events_test_support.h"

#include <chrono>
#include <cstring>

#include "host/nor_kestrion_object.h"
#include "ipcamx/stream_profile.h"
#include "platform/debug_output.h"

// Fills in what login and the device queries would otherwise supply: connection data, profiles,
// channel and alarm counts, session token and cookie. No request is sent here.
void KSEventsTestAccess::Prepare(CKestrionCore& core, const CoreSetup& setup) {
  IPCamXConnInfo& info = core.m_conn_info;
  std::memset(info.szIP, 0, sizeof(info.szIP));
  std::memcpy(info.szIP, setup.address.data(), std::min(setup.address.size(), sizeof(info.szIP)));
  info.wCmdPort = setup.port;
  std::memset(info.szUserName, 0, sizeof(info.szUserName));
  std::memcpy(info.szUserName, setup.user.data(),
              std::min(setup.user.size(), sizeof(info.szUserName)));
  std::strcpy(info.szPassword, "secret");
  info.ulHttpTimeOut = 15000;
  info.ulType = 4;
  core.m_nIndex = setup.index;
  core.m_ipcam_index = setup.channel;
  // The token is 1-based, so channel 2 becomes CH3_0, the first stream of that channel.
  std::snprintf(core.m_szProfileToken, sizeof(core.m_szProfileToken), "CH%d_0",
                static_cast<int>(setup.channel + 1));

  core.m_nProfileCount = setup.channels * setup.streams;
  core.m_pProfiles = std::make_unique<StreamProfile[]>(core.m_nProfileCount);
  for (uint32_t c = 0; c < setup.channels; ++c) {
    for (uint32_t s = 0; s < setup.streams; ++s) {
      // Profiles lie channel by channel. With two streams per channel, channel 1 and stream 1 land
      // at index 1 * 2 + 1 = 3 with the token CH2_1.
      StreamProfile& profile = core.m_pProfiles[c * setup.streams + s];
      std::memset(&profile, 0, sizeof(profile));
      std::snprintf(profile.profile_token, sizeof(profile.profile_token), "CH%u_%u", c + 1, s);
      profile.channel_position = static_cast<int32_t>(c);
    }
  }
  core.m_dwStreamsPerChannel = setup.streams;
  core.m_wChannelTotal = static_cast<uint16_t>(setup.channels);
  core.m_wProfileChannelTotal = static_cast<uint16_t>(setup.channels);
  core.Capability().num_camera = static_cast<uint16_t>(setup.channels);
  core.Capability().wAlarmInCount = setup.alarmInputs;
  core.Capability().wAlarmOutCount = setup.alarmOutputs;
  core.m_csrfToken = setup.token;
  core.m_cookie = setup.cookie;

  // The core holds its root object by raw pointer, so the old one is deleted first. Any callback
  // set on it is lost.
  delete core.m_pMainObj;
  core.m_pMainObj = new CNorKestrionObject(&core);
  if (setup.withHttpClient) {
    core.m_pHttpClient = std::make_unique<CKSHttpClient>(setup.index);
    core.m_pHttpClient->Init(L"127.0.0.1", setup.port, L"admin", L"secret");
  }
  core.m_bConnect = 1;
}

void KSEventsTestAccess::SetConnected(CKestrionCore& core, bool connected) {
  core.m_bConnect = connected ? 1 : 0;
}

void KSEventsTestAccess::SetReleasing(CKestrionCore& core, bool releasing) {
  core.m_bReleaseCore = releasing ? 1 : 0;
}

void KSEventsTestAccess::SetEventBitMask(CKestrionCore& core, uint32_t mask) {
  core.m_dwEventBitMask = mask;
}

void KSEventsTestAccess::SetPictureMode(CKestrionCore& core, int32_t mode) {
  core.m_nPictureMode = mode;
}

void KSEventsTestAccess::SetChannel(CKestrionCore& core, int32_t channel) {
  core.m_ipcam_index = channel;
}

// Setting the pointer to null lets tests run the core's path without a root object, and keeps a
// later Prepare from deleting the object twice.
void KSEventsTestAccess::DropRootObject(CKestrionCore& core) {
  delete core.m_pMainObj;
  core.m_pMainObj = nullptr;
}

// Leaves the channel, profile token and connected flag alone; the caller sets them after the login
// and the queries have run.
void KSEventsTestAccess::PrepareLogin(CKestrionCore& core, uint16_t port, const std::string& user,
                                      const std::string& password, int32_t index) {
  IPCamXConnInfo& info = core.m_conn_info;
  std::memset(&info, 0, sizeof(info));
  std::strcpy(info.szIP, "127.0.0.1");
  info.wCmdPort = port;
  // The structure was zeroed, and copying at most size - 1 bytes keeps the final zero. A longer
  // name is cut.
  std::memcpy(info.szUserName, user.data(), std::min(user.size(), sizeof(info.szUserName) - 1));
  std::memcpy(info.szPassword, password.data(),
              std::min(password.size(), sizeof(info.szPassword) - 1));
  info.ulHttpTimeOut = 15000;
  info.ulType = 4;
  core.m_nIndex = index;
  delete core.m_pMainObj;
  core.m_pMainObj = new CNorKestrionObject(&core);
  core.m_pHttpClient = std::make_unique<CKSHttpClient>(index);
  // Each char is widened on its own, which suits plain ASCII names and passwords.
  core.m_pHttpClient->Init(L"127.0.0.1", port, std::wstring(user.begin(), user.end()),
                           std::wstring(password.begin(), password.end()));
}

void KSEventsTestAccess::SetProfileToken(CKestrionCore& core, const std::string& token) {
  // Clearing first keeps the tail of a longer earlier token from showing behind a shorter one.
  std::memset(core.m_szProfileToken, 0, sizeof(core.m_szProfileToken));
  std::memcpy(core.m_szProfileToken, token.data(),
              std::min(token.size(), sizeof(core.m_szProfileToken) - 1));
}

namespace {

// Gives the bytes to copy for a record type. The record's own length cannot serve: an I/O
// description announces 4 but its structure is larger. Types not listed, such as the heartbeat,
// give 0 and are stored without data.
size_t DataSize(uint32_t type) {
  switch (type) {
    case cbInfo::kTypeMotion:
    case cbInfo::kTypeIOTrigger:
      return 36;
    case cbInfo::kTypeVideoLost:
    case cbInfo::kTypeVideoPresent:
      return 32;
    case cbInfo::kTypeRecordingMap:
      return 44;
    case cbInfo::kTypeRecordingState:
      return 52;
    case cbInfo::kTypeIOInfoChanged:
      return sizeof(IOInfoChangedEventData);
    case cbInfo::kTypePlayback:
      return sizeof(PlaybackEventData);
    default:
      return 0;
  }
}

}  // namespace

int32_t RecordingCallbackCtrl::OnStatus(cbInfo* status, intptr_t context) {
  ReceivedRecord r;
  r.camera = status->iCamNum;
  r.type = status->ulType;
  r.length = status->ulDataLen;
  r.time = status->stTime;
  r.context = context;
  const size_t size = DataSize(status->ulType);
  if (status->pData != nullptr && size > 0) {
    // The bytes are copied so that the stored record does not depend on the sender's buffer after
    // the call.
    const auto* bytes = static_cast<const uint8_t*>(status->pData);
    r.data.assign(bytes, bytes + size);
  }
  std::unique_lock<std::mutex> lock(mutex_);
  records_.push_back(std::move(r));
  // The count rises only for the gated type, and a gateNth_ of 0 turns the gate off. With
  // BlockAt(type, 2) the first such record passes and the second stops here. It is already stored,
  // and waiting releases the mutex, so tests can read it meanwhile.
  if (gateNth_ != 0 && status->ulType == gateType_ && ++gateSeen_ == gateNth_) {
    gateHolding_ = true;
    cond_.notify_all();
    cond_.wait(lock, [this] { return !gateHolding_; });
  }
  lock.unlock();
  cond_.notify_all();
  return 1;
}

// Counting starts anew with this call; records received earlier do not count towards nth.
void RecordingCallbackCtrl::BlockAt(uint32_t type, size_t nth) {
  std::lock_guard<std::mutex> guard(mutex_);
  gateType_ = type;
  gateNth_ = nth;
  gateSeen_ = 0;
}

// Returns false if no callback is being held when the time runs out.
bool RecordingCallbackCtrl::WaitBlocked(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [this] { return gateHolding_; });
}

void RecordingCallbackCtrl::Unblock() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    gateHolding_ = false;
    // Turning the gate off keeps later records of the type from being held.
    gateNth_ = 0;
  }
  // Held callbacks and waiting tests share one condition variable with different predicates, so
  // all of them are woken.
  cond_.notify_all();
}

std::vector<ReceivedRecord> RecordingCallbackCtrl::Records() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return records_;
}

std::vector<ReceivedRecord> RecordingCallbackCtrl::RecordsOf(uint32_t type) const {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<ReceivedRecord> out;
  for (const ReceivedRecord& r : records_) {
    if (r.type == type) out.push_back(r);
  }
  return out;
}

// Only the records go; a gate that was set keeps its count.
void RecordingCallbackCtrl::Clear() {
  std::lock_guard<std::mutex> guard(mutex_);
  records_.clear();
}

// The predicate is checked at once, so records that already arrived count. It runs with the mutex
// held and must not call Records or another locking method of this object, which would deadlock.
bool RecordingCallbackCtrl::WaitFor(
    const std::function<bool(const std::vector<ReceivedRecord>&)>& pred, uint32_t timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return cond_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(records_); });
}

std::string EventAnswer(int32_t readerId, int32_t sequence, int32_t lap,
                        const std::string& alarmList) {
  std::string text = platform::Format(
      "{\"result\":\"success\",\"data\":{\"reader_id\":%d,\"sequence\":%d,\"lap_number\":%d",
      readerId, sequence, lap);
  // alarmList is inserted as raw JSON. When it is empty the key is left out altogether, and the
  // two closing braces end data and the whole answer.
  if (!alarmList.empty()) text += ",\"alarm_list\":" + alarmList;
  return text + "}}";
}
