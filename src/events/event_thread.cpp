// The event thread of one recorder: heartbeat and event poll in a loop, the
// answer decoded once and handed to every connection of the recorder.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/kestrion_core.h"
#include "events/event_check_response.h"
#include "events/event_list_item.h"
#include "events/event_reports.h"
#include "events/ks_event_handler.h"
#include "platform/debug_output.h"
#include "platform/secret.h"
#include "platform/text.h"

namespace {

// What a pass takes from the event core while it holds the locks.
struct EventCoreView {
  int32_t channel = 0;
  bool connected = false;
  std::wstring token;
  std::wstring cookie;
  uint32_t alarmInputs = 0;
};

void Pause(KSEventListItem& item) {
  item.m_stopEvent.Wait(CKSEventHandler::kPauseMs);
}

bool Stopping(const KSEventListItem& item) {
  return item.m_bStop != 0;
}

std::string PollBody(const KSEventCursor& cursor) {
  if (cursor.AtStart()) return std::string();
  return platform::Format("{\"data\": {\"reader_id\":%d, \"sequence\":%d, \"lap_number\":%d}}",
                          cursor.reader_id, cursor.sequence, cursor.lap_number);
}

// Values and change times follow the recorder; marks accumulate until the
// connection's own reports have delivered them, except a recording mark the
// answer cleared, which is cleared for every connection.
void MergeInto(KSCameraStateArray& target, const KSCameraStateArray& source,
               const KSRecordingMarkClears& recordingCleared, size_t span) {
  for (size_t i = 0; i < span; ++i) {
    KSCameraState& t = target[i];
    const KSCameraState& s = source[i];
    t.stChangeTime = s.stChangeTime;
    t.byMotion = s.byMotion;
    t.byVideoLoss = s.byVideoLoss;
    t.byRecording = s.byRecording;
    t.byMotionMark |= s.byMotionMark;
    t.byVideoLossMark |= s.byVideoLossMark;
    t.byRecordingMark = recordingCleared.test(i)
                            ? s.byRecordingMark
                            : static_cast<uint8_t>(t.byRecordingMark | s.byRecordingMark);
  }
}

void ClearMarks(KSCameraStateArray& states) {
  for (KSCameraState& s : states) {
    s.byMotionMark = 0;
    s.byVideoLossMark = 0;
    s.byRecordingMark = 0;
  }
}

// Takes a use of a core of the pass under the item lock, if the core is
// still served and not being released. Only the core being reported is in
// use, so a release of another connection never waits for a host callback
// about this one.
void UseIfServed(KSEventListItem& item, CKestrionCore* core,
                 std::optional<CoreUseTracker::Use>& use) {
  if (std::find(item.coreList.begin(), item.coreList.end(), core) == item.coreList.end()) return;
  if (core->Releasing()) return;
  use.emplace(core->Uses());
}

// The marks of the core's copy; the reports clear them as they deliver.
struct MarkBits {
  std::array<uint8_t, kCameraStateCount * 3> bits{};
  MarkBits(const KSCameraStateArray& states, size_t span) {
    for (size_t i = 0; i < span; ++i) {
      bits[i * 3] = states[i].byMotionMark;
      bits[i * 3 + 1] = states[i].byVideoLossMark;
      bits[i * 3 + 2] = states[i].byRecordingMark;
    }
  }
};

void ReportCore(CKestrionCore& core, KSCameraStateArray& states, const KSPlaybackResult& playback) {
  if (playback.bChanged != 0) event_reports::Playback(core, playback.nValue);
  event_reports::Recording(core, states, false);
  if (core.PictureMode() != 0) {
    event_reports::AllChannelMotion(core, states);
    event_reports::AllChannelVideoLoss(core, states);
  } else {
    event_reports::Motion(core, states);
    event_reports::VideoLoss(core, states);
  }
}

// Marks the reports delivered are cleared in the core's own copy; a mark
// set again by a later pass stays.
void ClearDelivered(CKestrionCore& core, const MarkBits& before, const KSCameraStateArray& after,
                    size_t span) {
  std::lock_guard<std::recursive_mutex> stateGuard(core.EventStateLock());
  KSCameraStateArray& states = core.EventState();
  for (size_t i = 0; i < span; ++i) {
    if (before.bits[i * 3] != 0 && after[i].byMotionMark == 0) states[i].byMotionMark = 0;
    if (before.bits[i * 3 + 1] != 0 && after[i].byVideoLossMark == 0) {
      states[i].byVideoLossMark = 0;
    }
    if (before.bits[i * 3 + 2] != 0 && after[i].byRecordingMark == 0) {
      states[i].byRecordingMark = 0;
    }
  }
}

// True when a copy holds nothing from the given position on: the state
// arrays of an item start out zero there and no answer writes there.
bool ZeroFrom(const KSCameraStateArray& states, size_t from) {
  static const KSCameraStateArray kZero{};
  return std::memcmp(states.data() + from, kZero.data() + from,
                     (states.size() - from) * sizeof(KSCameraState)) == 0;
}

// The I/O state of a pass, worked out under the item lock.
struct IOReport {
  bool send = false;
  bool outputsNamed = false;
  uint32_t inputMask = 0;
  uint32_t outputMask = 0;
  platform::SystemTime changeTime{};
  IOTriggerEventData record{};
};

// Inputs that changed and the outputs the answer named go to every core.
IOReport PrepareIO(KSEventListItem& item, uint32_t alarmInputs,
                   const std::vector<KSOutputState>& outputs) {
  IOReport io;
  bool inputChanged = false;
  KSInputStateArray& inputs = *item.m_pInputState;
  const size_t count = std::min<size_t>(alarmInputs, inputs.size());
  for (size_t i = 0; i < count; ++i) {
    KSInputState& input = inputs[i];
    const uint32_t bit = uint32_t{1} << (i % 32);
    if (input.byMark != 0) {
      input.byMark = 0;
      inputChanged = true;
      io.changeTime = input.stChangeTime;
      item.m_stLastIOTime = input.stChangeTime;
    }
    if (input.byState == 1) io.inputMask |= bit;
  }
  item.m_dwInputMask = io.inputMask;

  if (outputs.empty()) {
    platform::DebugPrintW(">>NorIPCamKestrion<< EventCheck callback IO failed IOCount(%d)\n",
                          static_cast<int>(alarmInputs));
    if (!inputChanged) return io;
    item.m_dwOutputMask = 0;
    io.record = event_reports::MakeIOTriggerRecord(io.changeTime);
    io.record.trigger = io.inputMask;
    io.send = true;
    return io;
  }

  io.changeTime = outputs.front().stTime;
  item.m_stLastIOTime = io.changeTime;
  for (const KSOutputState& output : outputs) {
    if (output.byState == 1)
      io.outputMask |= uint32_t{1} << (static_cast<uint32_t>(output.nNumber) % 32);
  }
  io.record = event_reports::MakeIOTriggerRecord(io.changeTime);
  io.record.trigger = io.outputMask * 65536u + io.inputMask;
  item.m_dwOutputMask = io.outputMask;
  io.outputsNamed = true;
  io.send = true;
  return io;
}

void ReportIO(CKestrionCore& core, const IOReport& io) {
  platform::DebugPrintW(
      io.outputsNamed
          ? ">>NorIPCamKestrion<< EventCheck callback IO-a index(%d) in(0x%x) out(0x%x) "
            "gpio_triggered(0x%x)gpio_value(0x%x)\n"
          : ">>NorIPCamKestrion<< EventCheck callback IO-b index(%d) in(0x%x) out(0x%x) "
            "gpio_triggered(0x%x)gpio_value(0x%x)\n",
      core.CameraIndex(), io.inputMask, io.outputsNamed ? io.outputMask : 0u, io.record.trigger,
      0u);
  event_reports::IOTrigger(core, io.record, io.changeTime);
}

constexpr std::chrono::milliseconds kHandlerLockSlice{50};

bool InitClient(CKSHttpClient& client, const KSEventListItem& item) {
  return client.Init(platform::AnsiToWide(item.m_strAddress), static_cast<uint16_t>(item.m_nPort),
                     platform::AnsiToWide(item.m_strUserName),
                     platform::WideSecret(item.m_strPassword).get());
}

// The loop's memory across passes.
struct PassState {
  KSEventCursor cursor;
  bool failed = false;
  int32_t lastChannel = 0;
  std::unique_ptr<KSEventChannelTable> channels = std::make_unique<KSEventChannelTable>();
  std::vector<KSOutputState> outputs;
  // An answer writes only the positions of the channel tables used so far;
  // the item's states stay zero beyond them. A core whose copy is zero
  // there too (the connect may have filled it before the core joined) has
  // only that span merged, copied and compared: with many connections on
  // one recorder the whole arrays cost more than the reports.
  size_t extent = 0;
};

// One pass of the loop; false when the thread is to end.
bool RunPass(KSEventListItem& item, CKSHttpClient& client,
             platform::RecursiveTimedMutex& handlerLock, PassState& pass) {
  EventCoreView view;
  bool haveCore = false;
  {
    // A stop waits for this thread while it holds the handler lock: a pass
    // that has not begun yet gives up instead of waiting for that lock.
    std::unique_lock<platform::RecursiveTimedMutex> guard(handlerLock, std::defer_lock);
    while (!guard.try_lock_for(kHandlerLockSlice)) {
      if (Stopping(item)) return false;
    }
    std::lock_guard<std::recursive_mutex> itemGuard(item.m_itemLock);
    if (item.coreList.empty()) {
      platform::DebugPrintW(">>VARUvuzEzu<< event thread pThis->coreList.GetCount()==0 (%d)\n",
                            pass.lastChannel);
    } else {
      CKestrionCore& eventCore = *item.coreList.front();
      view.channel = eventCore.CameraIndex();
      pass.lastChannel = view.channel;
      if (eventCore.Releasing()) {
        // The core leaves the handler soon; the cores that stay keep the
        // thread, and a later pass serves them.
        platform::DebugPrintW(
            ">>VARUvuzEzu<< event thread pCore->m_bReleaseCore EXIT  pCore->m_ipcam_index(%d)\n",
            view.channel);
      } else {
        haveCore = true;
        view.connected = eventCore.Connected();
        view.token = eventCore.m_csrfToken;
        view.cookie = eventCore.m_cookie;
        view.alarmInputs = eventCore.AlarmInCountForEvents();
      }
    }
  }
  if (!haveCore) {
    pass.failed = true;
    Pause(item);
    return true;
  }
  if (!view.connected) {
    platform::DebugPrintW(
        ">>VARUvuzEzu<< event thread pCore->m_bConnect=false pCore->m_ipcam_index(%d)\n",
        view.channel);
    pass.failed = true;
    Pause(item);
    return true;
  }
  if (pass.failed) {
    Pause(item);
    if (Stopping(item)) return false;
    pass.cursor.Reset();
    pass.failed = false;
  }

  if (client.BufferSize() == 0 && !InitClient(client, item)) {
    // No response buffer (a full address space): the pass fails and the
    // next one tries again.
    pass.failed = true;
    return true;
  }
  const std::string body = PollBody(pass.cursor);
  client.SetToken(view.token, view.cookie);
  platform::DebugOutputW(">>VARUvuzEzu<< B4 event thread KeepAlive\n");
  client.CreateRequest(L"/API/Login/Heartbeat", 1, std::string(), std::wstring(), 0);
  client.CloseRequest();
  if (!client.CreateRequest(L"/API/Event/Check", 1, body, L"Aurelcast_1_event", 1)) {
    platform::DebugOutputW(">>VARUvuzEzu<< http request excep error (Event Polling)\n");
    client.CloseRequest();
    pass.failed = true;
    return true;
  }
  const std::string_view answer = client.ResponseBody();
  client.CloseRequest();

  std::vector<CKestrionCore*> cores;
  KSPlaybackResult playback;
  IOReport io;
  {
    std::lock_guard<std::recursive_mutex> itemGuard(item.m_itemLock);
    if (!item.m_pCameraState || !item.m_pInputState) return false;
    if (pass.cursor.AtStart() && !item.coreList.empty()) {
      item.coreList.front()->BuildEventChannelTable(*pass.channels);
      pass.extent = std::max<size_t>(pass.extent,
                                     std::min<size_t>(pass.channels->dwCount, kCameraStateCount));
    }
    int32_t outputCount = 0;
    pass.outputs.clear();
    const char* token = item.coreList.empty() ? "" : item.coreList.front()->ProfileToken();
    item.m_recordingMarkCleared.reset();
    if (!ERMEventCheckResponse(pass.cursor, *item.m_pCameraState, *pass.channels, answer, playback,
                               *item.m_pInputState, outputCount, pass.outputs, token,
                               &item.m_recordingMarkCleared)) {
      platform::DebugOutputW(">>NorIPCamKestrion<< EventCheck parse data failed\n");
      pass.failed = true;
      return true;
    }
    if (item.coreList.empty()) return true;
    if (playback.bChanged != 0) item.m_bLocalPlayback = playback.nValue;
    cores = item.coreList;
  }
  // The host is called with no lock of this plug-in held: it may call back
  // into any connection, disconnect this one included. Each core's states
  // are copied under the locks and its delivered marks cleared after.
  KSCameraStateArray states{};
  bool statesTailZero = true;  // states beyond pass.extent
  for (CKestrionCore* core : cores) {
    std::optional<CoreUseTracker::Use> use;
    size_t span = states.size();
    bool zeroTail = false;
    {
      std::lock_guard<std::recursive_mutex> itemGuard(item.m_itemLock);
      UseIfServed(item, core, use);
      if (!use) continue;
      std::lock_guard<std::recursive_mutex> stateGuard(core->EventStateLock());
      // Connections that joined a running recorder start with its states;
      // the first one may still hold what its connect read. Other threads
      // only clear marks, so a zero tail stays zero. The mark lives in the
      // core, so it goes with the connection.
      bool& tailZero = core->EventTailZero();
      if (!tailZero) tailZero = ZeroFrom(core->EventState(), pass.extent);
      zeroTail = tailZero;
      if (zeroTail) span = pass.extent;
      MergeInto(core->EventState(), *item.m_pCameraState, item.m_recordingMarkCleared, span);
      if (zeroTail) {
        if (!statesTailZero) std::fill(states.begin() + span, states.end(), KSCameraState{});
        std::copy_n(core->EventState().begin(), span, states.begin());
      } else {
        states = core->EventState();
      }
      statesTailZero = zeroTail;
    }
    const MarkBits before(states, span);
    ReportCore(*core, states, playback);
    ClearDelivered(*core, before, states, span);
  }
  {
    std::lock_guard<std::recursive_mutex> itemGuard(item.m_itemLock);
    if (!item.m_pCameraState || !item.m_pInputState) return false;
    ClearMarks(*item.m_pCameraState);
    io = PrepareIO(item, view.alarmInputs, pass.outputs);
  }
  if (!io.send) return true;
  for (CKestrionCore* core : cores) {
    std::optional<CoreUseTracker::Use> use;
    {
      std::lock_guard<std::recursive_mutex> itemGuard(item.m_itemLock);
      UseIfServed(item, core, use);
    }
    if (use) ReportIO(*core, io);
  }
  return true;
}

}  // namespace

uint32_t CKSEventHandler::EventThread(std::shared_ptr<KSEventListItem> held) {
  KSEventListItem& item = *held;
  try {
    int32_t owner = 0;
    {
      std::lock_guard<std::recursive_mutex> itemGuard(item.m_itemLock);
      if (!item.coreList.empty()) owner = item.coreList.front()->Index();
      if (item.m_pInputState) item.m_pInputState->fill(KSInputState{});
    }
    auto client = std::make_unique<CKSHttpClient>(owner);
    InitClient(*client, item);
    platform::DebugOutputW(">>VARUvuzEzu<< set http timeout error\n");
    client->SetTimeout(kPollTimeoutMs);
    CKSHttpClient* poller = client.get();
    {
      std::lock_guard<std::recursive_mutex> stopGuard(item.m_stopLock);
      item.m_pHttpClient = std::move(client);
    }

    PassState pass;
    while (!Stopping(item)) {
      try {
        if (!RunPass(item, *poller, Lock(), pass)) break;
      } catch (...) {
        pass.failed = true;
        Pause(item);
      }
    }
  } catch (...) {
    // Nothing leaves the thread.
  }
  {
    std::lock_guard<std::recursive_mutex> stopGuard(item.m_stopLock);
    if (item.m_pHttpClient) item.m_pHttpClient->Release();
    item.m_pHttpClient.reset();
  }
  {
    std::lock_guard<std::recursive_mutex> itemGuard(item.m_itemLock);
    item.m_pCameraState.reset();
    item.m_pInputState.reset();
  }
  return 1;
}
