#include "ptz/ks_ptz.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "api/log_text.h"
#include "ipcamx/ptz_records.h"
#include "platform/debug_output.h"
#include "platform/event.h"
#include "platform/http.h"
#include "platform/secret.h"

namespace {

// One slot of the ring. A queued parameter is never 0, because PTZAction stores 256 in its place.
struct QueueEntry {
  std::string channelKey;
  int32_t action = 0;
  uint32_t parameter = 0;
};

const char* const kPtzPath = "/API/PreviewChannel/PTZ/Control";

// The fixed part of every body behind "cmd"; presets add their number.
constexpr const char* kMoveForm =
    "{\"version\": \"1.0\", \"data\":{\"channel\":\"%s\",\"cmd\":\"%s\",\"state\":\"%s\","
    "\"speed\":%d,\"zoom_step\":1,\"zoom_slider\":50,\"focus_step\":1,\"focus_slider\":50}}";
// Has no "state" field and a fixed speed, so it takes three arguments where kMoveForm takes four;
// their order must match the placeholders.
constexpr const char* kPresetForm =
    "{\"version\": \"1.0\", \"data\":{\"channel\":\"%s\",\"cmd\":\"%s\",\"speed\":50,"
    "\"zoom_step\":1,\"zoom_slider\":50,\"focus_step\":1,\"focus_slider\":50,"
    "\"preset_point_no\":%d,\"preset_point_time\":15}}";

// A stop code covers two opposite directions, but the body must name one, so the action before it
// decides.
struct StopPair {
  int32_t stop;
  int32_t first;  // the start whose direction a stop right after it names
  const char* firstCmd;
  const char* otherCmd;  // named after any other action
};

// Stop 2 after action 1 names Ptz_Cmd_Down; after action 0, or anything else, it names Ptz_Cmd_Up.
constexpr StopPair kStopPairs[] = {
    {2, 1, "Ptz_Cmd_Down", "Ptz_Cmd_Up"},
    {5, 3, "Ptz_Cmd_Left", "Ptz_Cmd_Right"},
    {8, 7, "Ptz_Cmd_ZoomMinus", "Ptz_Cmd_ZoomAdd"},
    {11, 10, "Ptz_Cmd_FocusMinus", "Ptz_Cmd_FocusAdd"},
    {14, 13, "Ptz_Cmd_IrisMinus", "Ptz_Cmd_IrisAdd"},
};

// Null means the code is not a start, and BuildBody relies on that to go on to the stop codes. The
// gaps at 2, 5, 8, 11 and 14 are the stops in kStopPairs.
const char* StartCommand(int32_t action) {
  switch (action) {
    case 0:
      return "Ptz_Cmd_Up";
    case 1:
      return "Ptz_Cmd_Down";
    case 3:
      return "Ptz_Cmd_Left";
    case 4:
      return "Ptz_Cmd_Right";
    case 6:
      return "Ptz_Cmd_ZoomAdd";
    case 7:
      return "Ptz_Cmd_ZoomMinus";
    case 9:
      return "Ptz_Cmd_FocusAdd";
    case 10:
      return "Ptz_Cmd_FocusMinus";
    case 12:
      return "Ptz_Cmd_IrisAdd";
    case 13:
      return "Ptz_Cmd_IrisMinus";
    case 15:
      return "Ptz_Cmd_UpRight";
    case 16:
      return "Ptz_Cmd_UpLeft";
    case 17:
      return "Ptz_Cmd_DownRight";
    case 18:
      return "Ptz_Cmd_DownLeft";
    default:
      return nullptr;
  }
}

}  // namespace

struct CKSPTZ::State {
  ~State() { platform::Wipe(password); }

  std::atomic<uint32_t> initialised{0};
  int32_t previousAction = 0;  // worker only
  uint32_t ptzParameter = 0;
  // The connection values are read by the worker without a lock. That works because Init fills
  // them before it sets initialised, and no worker starts before that.
  std::wstring host;
  std::wstring userName;
  std::wstring password;
  uint16_t port = 0;
  platform::AutoResetEvent stopEvent;
  platform::AutoResetEvent workEvent;

  std::mutex queueLock;  // queue, counts, token, cookie
  std::wstring token;
  std::wstring cookie;
  // Tells a full ring from an empty one, since readPos equals writePos in both cases.
  int32_t pending = 0;
  std::array<QueueEntry, kQueueSize> queue;
  size_t readPos = 0;
  size_t writePos = 0;

  // Set when a stop gave up waiting: the request in flight is closed and
  // the drain sends nothing more.
  std::atomic<bool> abandoned{false};
  std::mutex requestLock;
  // Not owned: the request belongs to the unique_ptr in Send. Use it only under requestLock, which
  // Send also takes to clear it before the request is destroyed.
  platform::HttpRequest* inFlight = nullptr;

  uint32_t Run();
  void DoAction(platform::HttpSession* session);
  void Send(platform::HttpSession& session, const std::string& body, const std::wstring& token,
            const std::wstring& cookie, std::vector<char>& answer);
  void AbortRequest();
};

CKSPTZ::CKSPTZ() : state_(std::make_shared<State>()) {}

// Can block for kDestructorWaitMs plus the extra second that Stop allows after cutting a request.
CKSPTZ::~CKSPTZ() {
  if (!worker_) return;
  state_->stopEvent.Set();
  if (!Stop(kDestructorWaitMs)) {
    // The thread keeps its own reference to the state; nothing it reads goes.
    worker_.reset();
  }
}

bool CKSPTZ::Init(const std::wstring& host, const std::wstring& userName,
                  const std::wstring& password, uint16_t port, uint32_t ptzParameter) {
  // A repeated Init changes nothing and still returns true, so new connection values are ignored
  // while the object is initialised.
  if (state_->initialised != 0) return true;
  state_->host = host;
  state_->userName = userName;
  state_->password = password;
  state_->port = port;
  state_->ptzParameter = ptzParameter;
  state_->initialised = 1;
  return true;
}

bool CKSPTZ::EnsureWorker() {
  // The worker starts with the first action: most connections of a
  // recording server never move a camera, and a thread each would double
  // what a thousand connections hold.
  std::lock_guard<std::mutex> guard(workerLock_);
  if (worker_) return true;
  // Checked under the same lock that Stop takes to set it, so a late action cannot start a worker
  // that nobody would join.
  if (stopped_) return false;
  auto worker = std::make_unique<platform::Thread>();
  std::shared_ptr<State> state = state_;
  if (!worker->Start([state] {
        platform::NameCurrentThread("ks-ptz");
        return state->Run();
      })) {
    // worker_ stays empty after a failed start, so the next action tries again.
    return false;
  }
  worker_ = std::move(worker);
  return true;
}

void CKSPTZ::SetToken(const std::wstring& csrfToken, const std::wstring& cookie) {
  std::lock_guard<std::mutex> guard(state_->queueLock);
  state_->token = csrfToken;
  state_->cookie = cookie;
}

bool CKSPTZ::Initialised() const {
  return state_->initialised != 0;
}

// True means queued, not sent: a later failure on the worker is not reported back. The record is
// read before returning, so the caller need not keep it.
bool CKSPTZ::PTZAction(const struct PTZAction* record, const std::string& channelKey) {
  if (record == nullptr) return false;
  const int32_t action = record->action;
  const uint32_t parameter = record->parameter;
  platform::DebugOutputW(platform::Format(
      ">>VARuvuzEzu<< CKSPTZ::PTZAction nAction(%d), nParam(%d:0x%x) czToken(%s)\n",
      static_cast<int>(action), static_cast<int>(parameter), static_cast<unsigned>(parameter),
      LogText(channelKey).c_str()));
  if (state_->initialised == 0 || !EnsureWorker()) return false;
  {
    std::lock_guard<std::mutex> guard(state_->queueLock);
    // A full ring refuses the new action and keeps the older ones. Waiting for a free slot here
    // would block the host on the network.
    if (state_->pending >= kQueueSize) {
      platform::DebugOutputW(
          platform::Format(">>VARuvuzEzu<< CKSPTZ::PTZAction queue full, nAction(%d) dropped\n",
                           static_cast<int>(action)));
      return false;
    }
    QueueEntry& entry = state_->queue[state_->writePos];
    entry.channelKey = channelKey;
    entry.action = action;
    entry.parameter = parameter == 0 ? 256u : parameter;
    // Wraps from slot 15 to slot 0.
    state_->writePos = (state_->writePos + 1) % kQueueSize;
    ++state_->pending;
  }
  // Several signals can merge into one wake-up, which loses nothing because DoAction drains until
  // pending is 0. An action queued just after that check leaves the event set for the next wait.
  state_->workEvent.Set();
  return true;
}

// Waits up to timeoutMs, and up to 1000 ms more if the request had to be cut. False means the
// thread is still running and worker_ is kept.
bool CKSPTZ::Stop(uint32_t timeoutMs) {
  state_->initialised = 0;
  {
    // No worker starts after this; one that started is joined below.
    std::lock_guard<std::mutex> guard(workerLock_);
    stopped_ = true;
  }
  if (!worker_) return true;
  state_->stopEvent.Set();
  platform::JoinResult joined = worker_->Join(timeoutMs);
  if (joined == platform::JoinResult::kTimedOut) {
    // A recorder that holds a request past the bound: that request is cut
    // and what is still queued is dropped, so the thread ends.
    state_->abandoned = true;
    // abandoned must be set before this call. Send publishes its request first and then checks the
    // flag, so either this call finds the request or Send sees the flag; in the reverse order a
    // request could slip between the two.
    state_->AbortRequest();
    joined = worker_->Join(1000);
  }
  if (joined != platform::JoinResult::kEnded) return false;
  worker_.reset();
  return true;
}

void CKSPTZ::Abort() {
  state_->initialised = 0;
  state_->abandoned = true;
  state_->AbortRequest();
}

// Depends only on its arguments. Starts are tried first, then the paired stops, then the remaining
// codes; the parameter matters only for 28, 32 and 33.
std::string CKSPTZ::BuildBody(int32_t action, uint32_t parameter, int32_t previousAction,
                              const std::string& channelKey) {
  const char* key = channelKey.c_str();
  if (const char* cmd = StartCommand(action)) {
    return platform::Format(kMoveForm, key, cmd, "Start", 50);
  }
  for (const StopPair& pair : kStopPairs) {
    if (pair.stop == action) {
      const char* cmd = previousAction == pair.first ? pair.firstCmd : pair.otherCmd;
      return platform::Format(kMoveForm, key, cmd, "Stop", 50);
    }
  }
  switch (action) {
    // The one stop for all four diagonals. After 15 it names Ptz_Cmd_UpRight; after 18, or any
    // action outside 15 to 17, it names Ptz_Cmd_DownLeft.
    case 19: {
      const char* cmd = previousAction >= 15 && previousAction <= 17 ? StartCommand(previousAction)
                                                                     : "Ptz_Cmd_DownLeft";
      return platform::Format(kMoveForm, key, cmd, "Stop", 50);
    }
    // Only parameter 1 starts the cruise. A host parameter of 0 arrives as 256 and so stops it.
    case 28:
      return platform::Format(kMoveForm, key, "Ptz_Cmd_Cruise", parameter == 1 ? "Start" : "Stop",
                              5);
    case 32:
      return platform::Format(kPresetForm, key, "Ptz_Cmd_CallPreset", static_cast<int>(parameter));
    case 33:
      return platform::Format(kPresetForm, key, "Ptz_Cmd_AddPreset", static_cast<int>(parameter));
    default:
      return {};
  }
}

uint32_t CKSPTZ::State::Run() {
  std::unique_ptr<platform::HttpSession> session;
  try {
    session = platform::HttpSession::Open(L"Aurelcast_1", platform::HttpAccess::kPreconfig);
  } catch (...) {
    // Without a session the queued entries are taken and dropped.
  }
  for (;;) {
    // stopEvent is looked at only between drains, so a stop request does not interrupt DoAction;
    // that takes the abandoned flag.
    const int which = platform::WaitAny({&stopEvent, &workEvent}, platform::kInfinite);
    if (which == 0) return 0;
    if (which == 1) DoAction(session.get());
  }
}

// Takes entries until the ring is empty. The lock covers only the copying, so the host can queue
// more while a request is on the network.
void CKSPTZ::State::DoAction(platform::HttpSession* session) {
  std::vector<char> answer;  // allocated at the first read, freed when the drain ends
  for (;;) {
    QueueEntry entry;
    std::wstring tokenCopy;
    std::wstring cookieCopy;
    {
      std::lock_guard<std::mutex> guard(queueLock);
      if (pending == 0) return;
      entry = queue[readPos];
      readPos = (readPos + 1) % kQueueSize;
      --pending;
      // Taken when the entry leaves the ring, not when it was queued, so waiting actions go out
      // with the newest token.
      tokenCopy = token;
      cookieCopy = cookie;
    }
    // Still empties the ring, but without sending or pausing, so the thread reaches stopEvent
    // quickly.
    if (abandoned) continue;
    const std::string body =
        BuildBody(entry.action, entry.parameter, previousAction, entry.channelKey);
    // Updated even when the send fails or there is no session: a stop names the direction last
    // taken from the queue, not the last one delivered.
    previousAction = entry.action;
    if (session != nullptr) {
      try {
        Send(*session, body, tokenCopy, cookieCopy, answer);
      } catch (...) {
        // The entry is not retried; the host is not told.
        answer.clear();
        answer.shrink_to_fit();
      }
    }
    // Spaces the requests; a full ring of 16 entries spends at least 400 ms in these pauses.
    platform::SleepMs(kPacingMs);
  }
}

void CKSPTZ::State::Send(platform::HttpSession& session, const std::string& body,
                         const std::wstring& tokenValue, const std::wstring& cookieValue,
                         std::vector<char>& answer) {
  std::unique_ptr<platform::HttpConnection> connection =
      session.Connect(host, port, userName, password);
  std::unique_ptr<platform::HttpRequest> request = connection->OpenPostRequest(
      std::wstring(kPtzPath, kPtzPath + std::char_traits<char>::length(kPtzPath)));
  {
    std::lock_guard<std::mutex> guard(requestLock);
    inFlight = request.get();
  }
  // Declared after request, so it is destroyed first, on return or exception, and AbortRequest
  // never sees a pointer to a destroyed request.
  struct Forget {
    State& state;
    ~Forget() {
      std::lock_guard<std::mutex> guard(state.requestLock);
      state.inFlight = nullptr;
    }
  } forget{*this};
  // Catches a Stop whose AbortRequest ran before the request was published and so found nothing to
  // close.
  if (abandoned) return;

  request->AddHeadersIfNew(L"Content-Type: application/json\r\nX-csrftoken: " + tokenValue +
                           L"\r\nCookie: " + cookieValue + L"\r\n");
  if (!platform::SendAnsweringChallenge(*request, body)) return;
  const uint32_t status = request->StatusCode();
  if (answer.empty()) answer.assign(kAnswerBufferSize, '\0');
  // At most 5119 bytes are read for the log; the rest of a longer answer stays unread.
  const size_t read = request->ReadBody(answer.data(), kAnswerBufferSize - 1);
  platform::DebugOutputW(AnswerLogLine(
      status, std::string_view(answer.data(), std::min(read, kAnswerBufferSize - 1))));
  request->Close();
}

std::string CKSPTZ::AnswerLogLine(uint32_t status, std::string_view answer) {
  return platform::Format(">>NorIPCamKestrion<< CKSPTZ::DoAction responseCode(%d) response(%s)\n",
                          static_cast<int>(status), LogText(answer).c_str());
}

// Runs on the stopping thread while the worker may be blocked in the request. Closing makes that
// call fail, DoAction catches the exception, and its next round sees abandoned.
void CKSPTZ::State::AbortRequest() {
  std::lock_guard<std::mutex> guard(requestLock);
  if (inFlight != nullptr) inFlight->Close();
}
