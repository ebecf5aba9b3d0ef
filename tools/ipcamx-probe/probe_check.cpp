/*
 * Runs a series of checks against a recorder or the bundled simulator and turns them into a table
 * and, on request, JSON and HTML reports. RunCheck prepares the plug-in and the target and hands
 * them to a CheckRun. That logs in over one main connection; the next steps read through its
 * object and leave the capabilities and the profile list for later ones. Status records arrive on
 * the plug-in's threads and meet the waiting steps in StatusWatch. Steps note the log position
 * before they act, so that a failing row can quote the plug-in's lines. Video and connect cost
 * open their own connections.
 */
#include "probe_check.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "check_progress.h"
#include "check_report.h"
#include "debug_log_capture.h"
#include "device_report.h"
#include "host_callbacks.h"
#include "ipcamx/ipcamx.h"
#include "null_callback_ctrl.h"
#include "plugin_loader.h"
#include "png_snapshot.h"
#include "probe_config.h"
#include "probe_connection.h"
#include "probe_output.h"
#include "probe_platform.h"
#include "probe_queries.h"
#include "probe_setup.h"
#include "probe_video.h"
#include "sim_control.h"
#include "simulator_process.h"
#include "video_callback_ctrl.h"

namespace {

using Clock = std::chrono::steady_clock;

// Video command 317: the connection's profile list.
constexpr int32_t kCmdProfileList = 317;
// The block that the profile list command fills in: a count and a pointer to that many profiles.
// The probe copies the entries and does not free them.
struct ProfileListRequest {
  uint32_t count;
  StreamProfile* profiles;
};
// The type of the status record that Login takes as the sign of a living session after KeepAlive.
constexpr uint32_t kTypeHeartbeat = 0x80B2;
// A talk mask with this value means talk-back to the recorder as a whole, not one bit for each
// channel.
constexpr uint32_t kTalkAll = 0xFFFF;
// Bounded waits of the checks that wait for the plug-in.
constexpr uint32_t kHeartbeatWaitMs = 5000;
constexpr uint32_t kEventWaitMs = 6000;
// A stream's picture comes with its first key frame after pictures are on,
// so each stream waits up to two of its own key-frame intervals plus margin
// (a loaded machine decodes late), within these bounds; a stream that does
// not report its interval gets the longest.
constexpr uint32_t kPictureMarginMs = 5000;
constexpr uint32_t kPictureWaitMinMs = 10000;
constexpr uint32_t kPictureWaitMaxMs = 30000;
// A recorder holds a poll without change up to its hold time (10 s on the simulator).
constexpr uint64_t kQuietPassWaitMs = 12000;
constexpr size_t kLogLines = 6;

double MillisecondsOf(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

std::string Fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return text;
}

// Turns a channel mask into numbers counted from 1: mask 5 on a recorder with four channels gives
// "1,3", with one channel only "1". The bound of 32 keeps the shift within the mask's width. An
// empty result means that no channel has its bit set, which the callers read as "not offered".
std::string ChannelList(uint32_t mask, uint32_t channels) {
  std::string out;
  for (uint32_t c = 0; c < 32 && c < channels; ++c) {
    if ((mask & (1u << c)) != 0) out += (out.empty() ? "" : ",") + std::to_string(c + 1);
  }
  return out;
}

// Status records of the main connection, kept with their arrival time so a
// check can wait for one of a kind.
class StatusWatch final : public NullCallbackCtrl {
 public:
  // Runs on a thread of the plug-in, so it only notes what the waiting steps ask for and returns.
  // The motion flag is read during the call, and no pointer into the record is kept.
  int32_t OnStatus(cbInfo* status, intptr_t) override {
    if (status == nullptr) return 0;
    bool moving = false;
    if (status->ulType == cbInfo::kTypeMotion && status->pData != nullptr) {
      MotionEventData data;
      // Copied into a local record, so nothing depends on how pData is aligned.
      std::memcpy(&data, status->pData, sizeof(data));
      moving = data.moving != 0;
    }
    {
      // The block ends before the notification, so a woken waiter does not run straight into a
      // held mutex.
      std::lock_guard<std::mutex> guard(mutex_);
      seen_.push_back(Seen{status->ulType, status->iCamNum, moving, Clock::now()});
    }
    arrived_.notify_all();
    return 0;
  }

  // Callers take this number before they cause something and pass it to WaitFor as from. Records
  // are only appended, so the position stays valid and earlier records cannot be taken for the
  // answer.
  size_t Count() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return seen_.size();
  }

  // The arrival time of the first record from position from on that
  // matches, waiting up to timeoutMs.
  std::optional<Clock::time_point> WaitFor(
      size_t from, uint32_t timeoutMs, const std::function<bool(uint32_t, int32_t, bool)>& match) {
    // The condition is tested before the first sleep, so a record that came between Count and this
    // call is found at once. match runs with the mutex held and must not call back into this
    // object, as that would deadlock. On a timeout the result stays empty.
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<Clock::time_point> found;
    arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
      for (size_t i = from; i < seen_.size(); ++i) {
        if (match(seen_[i].type, seen_[i].camera, seen_[i].moving)) {
          found = seen_[i].at;
          return true;
        }
      }
      return false;
    });
    return found;
  }

 private:
  // moving has a meaning for motion records only and is false for other types.
  struct Seen {
    uint32_t type;
    int32_t camera;
    bool moving;
    Clock::time_point at;
  };
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Seen> seen_;
};

// One received stream of the video checks.
struct StreamRun {
  std::string token;
  std::string label;
  uint32_t keyIntervalMs = 0;  // as the profile list reports it, 0 when it does not
  uint32_t pictureWaitMs = kPictureWaitMaxMs;
  VideoCallbackCtrl ctrl{true, false};
  // After ctrl: disconnects before ctrl goes. A new one for each attempt, as
  // a connection keeps its first outcome.
  std::unique_ptr<ProbeConnection> connection;
  // Stays -1 when the connect is refused, which lets VideoRow tell a refused call from a callback
  // that did not come.
  int32_t index = -1;  // the plug-in's index of the connection
  std::optional<ConnectOutcome> outcome;
  bool connected = false;
  Clock::time_point started{};
  // The log position before the connect of the latest attempt; the connection's lines are searched
  // from here.
  uint64_t logMark = 0;
  std::vector<std::string> lines;  // the connection's own log lines
  bool sessionLimit = false;       // its login was refused for the session limit
};

// The key-frame interval a profile reports, in milliseconds (0: none).
uint32_t KeyIntervalMs(const StreamProfile& p) {
  // A zero or negative field counts as not reported, and the test also keeps the division from a
  // zero divisor.
  if (p.gop <= 0 || p.fps <= 0) return 0;
  // With gop 50 and fps 25 this gives 1000 * 50 / 25 = 2000 ms. The product is formed in 64 bits
  // so that a large gop cannot overflow, and the cap of 30000 also keeps the doubling in
  // PictureWaitMs small.
  return static_cast<uint32_t>(std::min<uint64_t>(
      uint64_t{1000} * static_cast<uint32_t>(p.gop) / static_cast<uint32_t>(p.fps),
      kPictureWaitMaxMs));
}

// Two intervals plus the margin, held between the bounds. An interval of 2000 ms asks for 9000 and
// gets the minimum of 10000; 4000 ms gives 13000; 20000 ms asks for 45000 and gets 30000.
uint32_t PictureWaitMs(uint32_t keyIntervalMs) {
  if (keyIntervalMs == 0) return kPictureWaitMaxMs;
  return std::clamp(2 * keyIntervalMs + kPictureMarginMs, kPictureWaitMinMs, kPictureWaitMaxMs);
}

// Whether a refused login may be the recorder's session limit. Streams are
// opened one at a time, so the login lines written meanwhile are this one's;
// without the plug-in's log (--debug) any refusal may be.
bool RefusedForLoadIn(const std::vector<std::string>& window, bool logActive) {
  if (!logActive) return true;
  for (const std::string& line : window) {
    if (line.find("session_limit") != std::string::npos ||
        line.find("code(503)") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The log lines of one connection among those of every connection: the plug-in
// names a connection by its index ("m_nIndex(5)") or its profile token
// ("token(CH3_1)"). A line that names another index is another's; one that
// names neither is nobody's in particular and not quoted. Lines about one
// entry of the profile list name that entry's token, and every connection
// writes them.
std::vector<std::string> ConnectionLines(const std::vector<std::string>& lines, int32_t index,
                                         const std::string& token, bool tokenShared) {
  // The closing bracket belongs to the pattern: without it, index 5 would also match the lines of
  // index 51. The brackets around the token do the same for tokens that begin alike.
  const std::string ownIndex = "m_nIndex(" + std::to_string(index) + ")";
  const std::string ownToken = "(" + token + ")";
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    if (line.find(" profile(") != std::string::npos ||
        line.find(" profileindex(") != std::string::npos) {
      continue;
    }
    const bool namesIndex = line.find("m_nIndex(") != std::string::npos;
    // An index decides whenever the line has one. The token counts only for lines without an
    // index, and not when tokenShared says that another connection may use the same token.
    const bool own = namesIndex ? line.find(ownIndex) != std::string::npos
                                : !tokenShared && line.find(ownToken) != std::string::npos;
    if (own) out.push_back(line);
  }
  return out;
}

// One run of the check and the state its steps share. It keeps references to the options, the
// plug-in, the target and the log, so these must outlive it; RunCheck declares them first. The
// main connection lasts from Login until Run closes it. Rows only accumulate, so each run needs a
// new object.
class CheckRun {
 public:
  CheckRun(const ProbeOptions& options, PluginLoader& plugin, const ProbeTarget& target,
           const DebugLogCapture& log)
      : options_(options), plugin_(plugin), target_(target), log_(log) {}

  CheckReport Run();
  // Told of each step and row as the run goes (nothing when not set).
  void SetProgress(CheckProgress* progress) { progress_ = progress; }

 private:
  void Step(const std::string& what) {
    if (progress_ != nullptr) progress_->Step(what);
  }
  // A row from a check: result and figure; the log lines written since mark
  // are quoted when the row did not work.
  void Add(const std::string& name, CheckResult result, const std::string& figure, uint64_t mark) {
    CheckRow row{name, result, figure, {}};
    if (result == CheckResult::kFails || result == CheckResult::kPartial) {
      row.log = FailureLines(log_.LinesSince(mark), kLogLines);
    }
    report_.rows.push_back(std::move(row));
    if (progress_ != nullptr) progress_->RowDone();
  }
  // A row whose quoted lines are one connection's own.
  void AddOwn(const std::string& name, CheckResult result, const std::string& figure,
              const std::vector<std::string>& lines) {
    // The streams of a turn run side by side, so a log position alone would also quote other
    // streams. The caller therefore passes lines already picked by ConnectionLines.
    CheckRow row{name, result, figure, {}};
    if (result == CheckResult::kFails || result == CheckResult::kPartial) {
      row.log = FailureLines(lines, kLogLines);
    }
    report_.rows.push_back(std::move(row));
    if (progress_ != nullptr) progress_->RowDone();
  }
  // Keeps the row in the report although its step did not run. It quotes no log, as the login row
  // already carries the lines that explain the failure.
  void NotConnected(const std::string& name) {
    report_.rows.push_back(CheckRow{name, CheckResult::kFails, "not connected", {}});
    if (progress_ != nullptr) progress_->RowDone();
  }

  IIPCamXObject* Object() const { return connection_.Object(); }
  bool Login();
  std::string AuthScheme() const;
  void Device();
  void ProfilesAndNetwork();
  void Events();
  void Configuration();
  void PtzAndTalk();
  void Queries();
  void Video();
  bool RefusedForLoad(const std::vector<std::string>& window) const {
    return RefusedForLoadIn(window, log_.Active());
  }
  bool VideoTurn(std::vector<StreamRun*>& queue, size_t& budget);
  void VideoRow(StreamRun& run, double seconds, const VideoCounts& window);
  void ConnectCost();

  const ProbeOptions& options_;
  PluginLoader& plugin_;
  const ProbeTarget& target_;
  const DebugLogCapture& log_;
  CheckProgress* progress_ = nullptr;
  size_t videoStreams_ = 0;  // streams the video rows cover, and those opened so far
  size_t videoOpened_ = 0;
  CheckReport report_;

  IPCamXConnInfo info_{};
  StatusWatch watch_;
  ProbeConnection connection_{plugin_};  // after watch_: disconnects before it goes
  // Set by Login before it connects. Events counts the poll passes from here, because the first
  // pass may begin before its own row does.
  uint64_t loginMark_ = 0;
  // Copied by ProfilesAndNetwork and read by Video. When the list could not be read it stays
  // empty, and the report then has no video rows.
  std::vector<StreamProfile> profiles_;
  // Filled by Device. PtzAndTalk takes the channel count and the talk mask from it, so Device has
  // to run first.
  DeviceCapability capability_{};
};

// The scheme of the recorder's challenge as the plug-in answered it, read
// off the bundled simulator's request log; a host sees none of it.
std::string CheckRun::AuthScheme() const {
  if (!target_.embedded) return "not visible to a host";
  std::string log;
  SimControl(target_.port, "GET", "/sim/log", "", &log);
  const size_t at = log.find("\"Authorization\"");
  if (at == std::string::npos) return "none seen";
  // The value is the quoted string after the next comma. For a log with "Authorization", "Digest
  // username=... the search stops at the opening quote before Digest, and the cut at the first
  // space or quote leaves Digest. Only the first such header in the log is looked at.
  const size_t open = log.find('"', log.find(',', at) + 1);
  if (open == std::string::npos) return "none seen";
  const size_t end = log.find_first_of(" \"", open + 1);
  return log.substr(open + 1, end - open - 1);
}

// Connects the main connection and then asks for a heartbeat to see that the session holds. False
// makes Run skip the steps that need the connection. A missing heartbeat only lowers the row to
// partial and still returns true, because the object can be used.
bool CheckRun::Login() {
  info_ = MakeProbeConnInfo(options_, target_);
  const uint64_t mark = log_.Mark();
  loginMark_ = mark;
  const auto start = Clock::now();
  if (!connection_.Start(info_, &watch_)) {
    Add("login", CheckResult::kFails,
        "IPCamXConnect returned " + std::to_string(connection_.Index()), mark);
    return false;
  }
  const std::optional<ConnectOutcome> outcome = connection_.Wait(options_.timeoutMs);
  const double connectMs = MillisecondsOf(Clock::now() - start);
  if (!outcome) {
    Add("login", CheckResult::kFails,
        "no connection callback within " + std::to_string(options_.timeoutMs) + " ms", mark);
    return false;
  }
  // Told apart from a refusal: the row is partial, yet the run continues as not connected.
  if (outcome->result == 10) {
    Add("login", CheckResult::kPartial,
        "first login: the recorder asks for a new password before it can be used", mark);
    return false;
  }
  // Result 0 alone is not enough, because the steps that follow use m_pConnection without testing
  // it again.
  if (outcome->result != 0 || Object() == nullptr || Object()->m_pConnection == nullptr) {
    Add("login", CheckResult::kFails,
        "refused: result " + std::to_string(outcome->result) +
            (outcome->result == 3 ? " (password refused)" : ""),
        mark);
    return false;
  }
  // Counted before KeepAlive, so its heartbeat cannot slip by between the call and the wait, and
  // an earlier one does not count.
  const size_t from = watch_.Count();
  Object()->m_pConnection->KeepAlive(0);
  const bool beat =
      watch_
          .WaitFor(from, kHeartbeatWaitMs,
                   [](uint32_t type, int32_t, bool) { return type == kTypeHeartbeat; })
          .has_value();
  const std::string figure = "connected in " + Fixed(connectMs, 0) + " ms; authentication " +
                             AuthScheme() + "; first login: no; session over a heartbeat: " +
                             (beat ? "kept" : "no heartbeat record within 5 s");
  Add("login", beat ? CheckResult::kWorks : CheckResult::kPartial, figure, mark);
  return true;
}

void CheckRun::Device() {
  const uint64_t mark = log_.Mark();
  IIPCamXConnection* connection = Object()->m_pConnection;
  const std::optional<std::string> model = ReadModelName(connection);
  const uint32_t sourceCount = ReadVideoSourceCount(connection);
  const bool haveInfo = connection->GetIPCamInfo(&capability_, 0);
  const bool haveModel = model.has_value();
  const std::string type = model.value_or("-");
  const std::string mac = MacText(capability_.byMacAddress);
  const uint32_t total = capability_.num_camera;
  // Capped by the total so that the unsigned subtraction below cannot wrap. With 16 channels and 4
  // sources the row shows 12 others; with 16 channels and 20 sources it shows 0.
  const uint32_t analog = std::min(sourceCount, total);
  const std::string figure =
      "type " + type + ", firmware " + std::to_string(capability_.dwFirmwareVersion) + ", MAC " +
      mac + ", channels " + std::to_string(total) + " (video sources " +
      std::to_string(sourceCount) + ", other " + std::to_string(total - analog) +
      "), alarm inputs " + std::to_string(capability_.wAlarmInCount) + ", outputs " +
      std::to_string(capability_.wAlarmOutCount);
  // The number of video sources is shown but does not decide the row; the capability record, a
  // model name and at least one channel do.
  const bool works = haveInfo && haveModel && total > 0;
  Add("device", works ? CheckResult::kWorks : CheckResult::kFails, figure, mark);
}

void CheckRun::ProfilesAndNetwork() {
  const uint64_t mark = log_.Mark();
  ProfileListRequest list{};
  if (Object()->m_pVideo != nullptr && Object()->m_pVideo->Extend(kCmdProfileList, &list, 0) &&
      list.profiles != nullptr) {
    // Copied at once, so Video does not depend on how long the plug-in keeps its array.
    profiles_.assign(list.profiles, list.profiles + list.count);
  }
  size_t streams = 0;
  std::string shown;
  for (const StreamProfile& p : profiles_) {
    const std::string token = FieldText(p.profile_token, sizeof(p.profile_token));
    if (token.empty()) continue;
    // Every profile with a token is counted, but the row describes only the first six and ends in
    // ", ..." when there are more.
    if (++streams <= 6) {
      shown += (shown.empty() ? " " : ", ") + token + " " +
               FieldText(p.codec_name, sizeof(p.codec_name)) + " " + std::to_string(p.width) + "x" +
               std::to_string(p.height);
    }
  }
  // Entries without a token are counted as empty slots: 32 entries of which 8 have a token give "8
  // profiles with a stream (24 empty slots)".
  std::string figure = std::to_string(streams) + " profiles with a stream" +
                       (profiles_.size() > streams
                            ? " (" + std::to_string(profiles_.size() - streams) + " empty slots)"
                            : std::string()) +
                       ":" + shown + (streams > 6 ? ", ..." : "");
  Add("profiles", streams == 0 ? CheckResult::kFails : CheckResult::kWorks, figure, mark);

  // The address form and port as the plug-in built them for the first stream.
  const std::string url = profiles_.empty()
                              ? std::string()
                              : FieldText(profiles_[0].rtsp_url, sizeof(profiles_[0].rtsp_url));
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) {
    Add("network", CheckResult::kFails, "no RTSP address in the profile list", mark);
    return;
  }
  const size_t hostStart = scheme + 3;
  const size_t slash = url.find('/', hostStart);
  const std::string hostPort =
      url.substr(hostStart, slash == std::string::npos ? std::string::npos : slash - hostStart);
  const size_t colon = hostPort.rfind(':');
  // An address without a port means the RTSP default: "recorder:8554" gives 8554, and "recorder"
  // gives 554.
  const std::string port = colon == std::string::npos ? "554" : hostPort.substr(colon + 1);
  const std::string rest = slash == std::string::npos ? std::string() : url.substr(slash);
  // The form is told by a question mark in what follows the host: "/live?channel=1" is shown as
  // query, "/live/1" as path.
  const bool query = rest.find('?') != std::string::npos;
  Add("network", CheckResult::kWorks,
      std::string("RTSP form ") + (query ? "query" : "path") + " (" + rest + "), port " + port,
      mark);
}

// Shows that events reach a host, in one of two ways. The bundled simulator can be told to report
// motion, so the record itself is awaited. For a real recorder the poll passes are counted in the
// plug-in's log, so that way needs the log.
void CheckRun::Events() {
  const uint64_t mark = log_.Mark();
  if (!target_.embedded) {
    // A real recorder cannot be told to change: one answered pass without
    // change is what can be shown. The recorder holds a poll until a change
    // or its hold time, so the wait is long enough for one hold; a second
    // pass starts once the first was answered.
    const auto start = Clock::now();
    // The longer of --seconds and 12 s: 2 s of video still waits up to 12 s, while 20 s waits up
    // to 20 s.
    const auto deadline = start + std::chrono::milliseconds(std::max<uint64_t>(
                                      uint64_t{options_.seconds} * 1000, kQuietPassWaitMs));
    size_t passes = 0;
    while (true) {
      // Counted from the connect, as the first pass may have started before
      // this row: a pass that begins after one that did not fail means that
      // one was answered.
      size_t started = 0;
      size_t failed = 0;
      for (const std::string& line : log_.LinesSince(loginMark_)) {
        if (line.find("event thread KeepAlive") != std::string::npos) ++started;
        if (line.find("(Event Polling)") != std::string::npos) ++failed;
      }
      // Three passes started and one failed leave 2, which is enough. Two started and one failed
      // leave 0, as the pass still open proves nothing. Comparing before subtracting keeps the
      // unsigned result from wrapping when more failures than starts are logged.
      passes = started > failed + 1 ? started - failed : 0;
      // Without the log no line can ever be counted, so the loop ends after its first look instead
      // of waiting for the deadline.
      if (passes >= 2 || Clock::now() >= deadline || !log_.Active()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::string waited =
        Fixed(std::chrono::duration<double>(Clock::now() - start).count(), 1);
    if (passes >= 2) {
      Add("events", CheckResult::kWorks,
          "a long-poll pass answered within " + waited + " s (no change asked of a real recorder)",
          mark);
    } else {
      Add("events", CheckResult::kFails,
          "no long-poll pass answered within " + waited + " s" +
              (log_.Active() ? std::string() : " (no plug-in log with --debug)"),
          mark);
    }
    return;
  }
  // Taken before the change is asked for, so a motion record that was already there cannot pass
  // for the answer.
  const size_t from = watch_.Count();
  const auto asked = Clock::now();
  const int status =
      PostSimControl(target_.port, "/sim/channel", "{\"channel\":\"CH1\",\"motion\":true}");
  // The simulator's CH1 is camera 0 in the status record. The moving flag must be set too, so a
  // record that reports the end of motion does not match.
  const std::optional<Clock::time_point> at =
      watch_.WaitFor(from, kEventWaitMs, [](uint32_t type, int32_t camera, bool moving) {
        return type == cbInfo::kTypeMotion && camera == 0 && moving;
      });
  // Sent before the outcome is judged, so no result skips the switch back.
  PostSimControl(target_.port, "/sim/channel", "{\"channel\":\"CH1\",\"motion\":false}");
  // Tested first: if the simulator did not take the change, a missing record says nothing about
  // the plug-in.
  if (status != 200) {
    Add("events", CheckResult::kFails,
        "the simulator did not take the change (" + std::to_string(status) + ")", mark);
  } else if (!at) {
    Add("events", CheckResult::kFails,
        "no motion record within " + std::to_string(kEventWaitMs / 1000) +
            " s of the change (long poll not answered)",
        mark);
  } else {
    Add("events", CheckResult::kWorks,
        "motion on channel 1 reached the host " + Fixed(MillisecondsOf(*at - asked), 0) +
            " ms after the change",
        mark);
  }
}

// Reads five groups of settings of the recorder without changing them. Each group takes a new log
// mark, so a failed row quotes only the lines of its own read, and one failure does not stop the
// reads after it.
void CheckRun::Configuration() {
  uint64_t mark = log_.Mark();
  VideoSetting setting{};
  if (ReadVideoSetting(Object(), 0, setting)) {
    std::string figure = std::to_string(setting.stream_count) + " streams:";
    // The figure names the full stream count, but at most two streams are described.
    for (int32_t k = 0; k < setting.stream_count && k < 2; ++k) {
      const VideoStreamSetting& s = setting.stream[k];
      // The record holds separate fields for variable and constant bit rate; rate control 1
      // selects the variable ones for the frame rate and the bit rate.
      const bool variable = s.rate_control == 1;
      figure += " " + std::to_string(k) + ": " + std::to_string(s.width) + "x" +
                std::to_string(s.height) + " fps " +
                std::to_string(variable ? s.vbr_fps : s.cbr_fps) + " bitrate " +
                std::to_string(variable ? s.vbr_bitrate : s.cbr_bitrate) + ";";
    }
    Add("config: stream settings", CheckResult::kWorks, figure, mark);
  } else {
    Add("config: stream settings", CheckResult::kFails, "read failed", mark);
  }

  mark = log_.Mark();
  ColorAttribute colour{};
  // Contrast, hue and saturation are printed as signed bytes, so a stored 246 shows as -10.
  // Brightness and sharpness are printed as they stand.
  if (Object()->m_pVideo->GetCameraAttribute(&colour, 0, 0, 0)) {
    Add("config: colour", CheckResult::kWorks,
        "brightness " + std::to_string(colour.brightness) + " contrast " +
            std::to_string(static_cast<int8_t>(colour.contrast)) + " hue " +
            std::to_string(static_cast<int8_t>(colour.hue)) + " saturation " +
            std::to_string(static_cast<int8_t>(colour.saturation)) + " sharpness " +
            std::to_string(colour.sharpness),
        mark);
  } else {
    Add("config: colour", CheckResult::kFails, "read failed", mark);
  }

  mark = log_.Mark();
  MotionInfo motion{};
  if (Object()->m_pMotion != nullptr && Object()->m_pMotion->GetMotionInfo(&motion, 0, 0)) {
    size_t zones = 0;
    // The low kZones bits of flags stand for one zone each; with only bits 0 and 1 set among them
    // the count is 2.
    for (size_t z = 0; z < MotionInfo::kZones; ++z) zones += (motion.flags & (1u << z)) != 0;
    // The drawing goes into the report line by line, apart from the rows, and empty lines are
    // dropped.
    std::istringstream grid(DrawMotionGrid(motion));
    for (std::string line; std::getline(grid, line);) {
      if (!line.empty()) report_.motionGrid.push_back(line);
    }
    Add("config: motion zones", CheckResult::kWorks,
        std::string("detection ") +
            ((motion.flags & MotionInfo::kDetectionOn) != 0 ? "on" : "off") + ", " +
            std::to_string(zones) + " zones",
        mark);
  } else {
    Add("config: motion zones", CheckResult::kFails, "read failed", mark);
  }

  mark = log_.Mark();
  RecordSetting record;
  if (ReadRecordSetting(Object(), record)) {
    Add("config: recording", CheckResult::kWorks,
        std::string("recording ") + (record.on ? "on" : "off") + ", " +
            (record.dualStream ? "DualStream" : "Mainstream") + ", prerecord " +
            (record.prerecord ? "on" : "off"),
        mark);
  } else {
    Add("config: recording", CheckResult::kFails, "read failed", mark);
  }

  mark = log_.Mark();
  IOInfo io{};
  uint32_t ioMask = 0;
  uint32_t enabled = 0;
  // GetEnabled is asked only after GetIOInfo has answered, and the row works only when both did,
  // since its figure shows values from the two.
  const bool haveIo = Object()->m_pIOCtrl != nullptr && Object()->m_pIOCtrl->GetIOInfo(&io, 0, 0);
  const bool haveEnabled = haveIo && Object()->m_pIOCtrl->GetEnabled(1, &ioMask, &enabled, 0, 0);
  const std::string figure = std::to_string(io.input_count) + " inputs, " +
                             std::to_string(io.output_count) + " outputs, inputs enabled " +
                             Hex32(enabled);
  Add("config: I/O", haveEnabled ? CheckResult::kWorks : CheckResult::kFails,
      haveEnabled ? figure : std::string("read failed"), mark);
}

// Tells "not offered" from "offered but not working". Without --active only the channel masks are
// read and an offered function counts as working; with it, one operation of each function is
// tried, and a failure makes the row partial, not failed.
void CheckRun::PtzAndTalk() {
  const uint64_t mark = log_.Mark();
  DeviceChannelBlock block{};
  Object()->m_pConnection->GetChannelBlock(&block, 0);
  const uint32_t channels = capability_.num_camera;
  const std::string ptz = ChannelList(block.dwPTZChannelMask, channels);
  if (ptz.empty()) {
    Add("PTZ", CheckResult::kNotOffered, "no channel offers PTZ", mark);
  } else if (!options_.active) {
    Add("PTZ", CheckResult::kWorks, "offered on channels " + ptz + " (not moved without --active)",
        mark);
  } else {
    PTZInfo info{};
    const bool answered = Object()->m_pPTZ != nullptr && Object()->m_pPTZ->GetPTZInfo(&info, 0, 0);
    Add("PTZ", answered ? CheckResult::kWorks : CheckResult::kPartial,
        "offered on channels " + ptz +
            (answered ? "; PTZ information read"
                      : "; the PTZ operations answer failure (not built)"),
        mark);
  }

  // Either record may report talk-back for the whole recorder. Without this test a mask of 0xFFFF
  // on a recorder with 16 channels would be listed as channels 1 to 16.
  const bool talkAll = block.dwTalkChannelMask == kTalkAll || capability_.wTalkBack == kTalkAll;
  const std::string talk =
      talkAll ? std::string("the recorder") : ChannelList(block.dwTalkChannelMask, channels);
  if (talk.empty()) {
    Add("talk-back", CheckResult::kNotOffered, "no channel offers talk-back", mark);
  } else if (!options_.active) {
    Add("talk-back", CheckResult::kWorks,
        "offered on " + (talkAll ? talk : "channels " + talk) + " (not opened without --active)",
        mark);
  } else {
    const bool opened = Object()->m_pAudio != nullptr && Object()->m_pAudio->EnableTalk(1, 0, 0);
    // Closed again at once, and only if it opened, so the check leaves no talk-back running.
    if (opened) Object()->m_pAudio->EnableTalk(0, 0, 0);
    Add("talk-back", opened ? CheckResult::kWorks : CheckResult::kPartial,
        "offered on " + (talkAll ? talk : "channels " + talk) +
            (opened ? "; talk-back opened and closed"
                    : "; the talk-back operation answers failure (not built)"),
        mark);
  }
}

// Asks what a host's setup page asks. These queries go through the plug-in's exports and not
// through the main connection, so Run makes them even after a failed login. Only the capability
// text needs the connection's video object.
void CheckRun::Queries() {
  // A copy, so the camera can be fixed to the first one whatever the command line chose; the
  // figure calls it camera 1.
  ProbeOptions queryOptions = options_;
  queryOptions.camera = 0;
  ProfileQueryInfo query = MakeQuery(queryOptions, target_);

  uint64_t mark = log_.Mark();
  std::vector<ProfileEntry> entries;
  const int32_t count = QueryProfiles(plugin_, query, entries);
  std::string figure = std::to_string(count) + " profiles of camera 1";
  if (!entries.empty()) {
    const ProfileEntry& e = entries[0];
    figure += ", first " + FieldText(e.szProfileToken, sizeof(e.szProfileToken)) + " " +
              std::to_string(e.nWidth) + "x" + std::to_string(e.nHeight) + " " +
              FieldText(e.szCodecName, sizeof(e.szCodecName));
  }
  Add("query: profiles", count > 0 ? CheckResult::kWorks : CheckResult::kFails, figure, mark);

  mark = log_.Mark();
  const std::vector<std::string> names = QueryProfileNames(plugin_, query);
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : " ") + name;
  Add("query: names", names.empty() ? CheckResult::kFails : CheckResult::kWorks,
      names.empty() ? std::string("no profile names") : list, mark);

  mark = log_.Mark();
  const int32_t sources = QueryVideoSources(plugin_, query);
  Add("query: video sources", sources > 0 ? CheckResult::kWorks : CheckResult::kFails,
      std::to_string(sources) + " video sources", mark);

  mark = log_.Mark();
  const std::optional<std::string> model = QueryModel(plugin_);
  Add("query: model", model ? CheckResult::kWorks : CheckResult::kFails,
      model ? *model : std::string("no model name"), mark);

  mark = log_.Mark();
  std::optional<std::string> text;
  // After a failed login there may be no object; the text then stays empty and the row fails.
  if (Object() != nullptr && Object()->m_pVideo != nullptr) {
    text = QueryCapabilityText(Object()->m_pVideo, 0);
  }
  Add("query: capability text", text ? CheckResult::kWorks : CheckResult::kFails,
      text ? std::to_string(text->size()) + " bytes" : std::string("none"), mark);
}

void CheckRun::Video() {
  // One connection per stream, as a host opens them. A recorder allows only
  // so many sessions at once (the check's own connection holds one), so the
  // streams are received in turns that fit: a login refused while other
  // streams of the check are open goes back to the queue for a later turn,
  // and the turns shrink to what the recorder took.
  std::vector<std::unique_ptr<StreamRun>> runs;
  // A --channels of 0 sets no practical limit; with 4, the channel positions 0 to 3 pass.
  const uint32_t channels = options_.channels == 0 ? UINT32_MAX : options_.channels;
  for (const StreamProfile& p : profiles_) {
    const std::string token = FieldText(p.profile_token, sizeof(p.profile_token));
    // Slots of channels without a stream carry no token.
    if (token.empty() || static_cast<uint32_t>(p.channel_position) >= channels) continue;
    auto run = std::make_unique<StreamRun>();
    run->token = token;
    // The token's ending names the stream: CH3_1 is labelled "CH3 sub", and CH3_0 "CH3 main".
    const bool sub = token.size() >= 2 && token.substr(token.size() - 2) == "_1";
    run->label = token.substr(0, token.rfind('_')) + (sub ? " sub" : " main");
    run->keyIntervalMs = KeyIntervalMs(p);
    run->pictureWaitMs = PictureWaitMs(run->keyIntervalMs);
    runs.push_back(std::move(run));
  }
  std::vector<StreamRun*> queue;
  // The queue holds plain pointers. runs owns the objects and outlives the queue, and each object
  // has its own allocation, so the pointers stay valid.
  for (auto& run : runs) queue.push_back(run.get());
  videoStreams_ = runs.size();
  videoOpened_ = 0;
  // No limit until the recorder refuses a login for its load; VideoTurn then lowers it for the
  // turns that follow. The loop ends because each turn takes at least one stream off the queue or
  // returns false.
  size_t budget = SIZE_MAX;
  while (!queue.empty()) {
    if (!VideoTurn(queue, budget)) break;
  }
}

// One turn: opens streams from the head of the queue one after the other
// until the budget or the first refusal, receives them, and writes their rows.
// False when nothing could be done.
bool CheckRun::VideoTurn(std::vector<StreamRun*>& queue, size_t& budget) {
  std::vector<StreamRun*> turn;
  while (!queue.empty() && turn.size() < budget) {
    StreamRun& run = *queue.front();
    ProbeOptions streamOptions = options_;
    streamOptions.token = run.token;
    IPCamXConnInfo info = MakeProbeConnInfo(streamOptions, target_);
    // Set anew for each attempt, so a stream that comes back from the queue does not see the lines
    // of its earlier refusal.
    run.logMark = log_.Mark();
    run.outcome.reset();
    run.index = -1;
    run.connection = std::make_unique<ProbeConnection>(plugin_);
    if (run.connection->Start(info, &run.ctrl)) {
      run.index = run.connection->Index();
      run.outcome = run.connection->Wait(options_.timeoutMs);
    }
    IIPCamXObject* object = run.connection->Object();
    run.connected =
        run.outcome && run.outcome->result == 0 && object != nullptr && object->m_pVideo != nullptr;
    // Only lines written since this login began, so an older session-limit line cannot be blamed
    // on this stream.
    const std::vector<std::string> window = log_.LinesSince(run.logMark);
    run.lines = ConnectionLines(window, run.index, run.token, run.token == options_.token);
    // Needs the log, because RefusedForLoad answers true for any refusal without one. The branch
    // below puts a stream back while others are open, so a row speaks of the limit only for a
    // stream tried alone.
    run.sessionLimit = !run.connected && log_.Active() && RefusedForLoad(window);
    if (!run.connected && !turn.empty() && RefusedForLoad(window)) {
      // Refused while the check held other sessions: its own load, not the
      // stream's fault. Tried again once those are closed.
      run.connection->Close();
      // If the fifth of eight streams is refused, the budget becomes 4: this turn receives four
      // streams and the next one begins with the fifth. The turn is not empty here, so the budget
      // cannot reach 0.
      budget = turn.size();
      break;
    }
    // Taken off only now, so that a stream refused for the load keeps its place at the head.
    queue.erase(queue.begin());
    turn.push_back(&run);
    Step("video " + std::to_string(++videoOpened_) + "/" + std::to_string(videoStreams_) +
         " streams connected");
    // The failed stream stays in the turn to get its row; the streams behind it wait for the next
    // turn.
    if (!run.connected) break;
    run.ctrl.MarkStart();
    // Taken before the stream is requested. The waits below end at this time plus the stream's
    // bound, so waiting for one stream after the other does not add their bounds together.
    run.started = Clock::now();
    object->m_pVideo->GetStream(1, 0, 0);
    object->m_pVideo->SetPictureOutput(1, 0, 0);
  }
  if (turn.empty()) return false;

  // The rates are taken over --seconds from the moment every stream of the
  // turn has shown a key frame (or run out of time), so a slow start does not
  // lower them.
  for (StreamRun* run : turn) {
    if (run->connected) {
      run->ctrl.WaitForKeyFrame(run->started + std::chrono::milliseconds(run->pictureWaitMs));
    }
  }
  uint32_t ignoredCodec = 0, ignoredWidth = 0, ignoredHeight = 0;
  // The result is dropped; the call only begins the counting window that the next TakeWindow ends
  // after the sleep.
  for (StreamRun* run : turn) run->ctrl.TakeWindow(ignoredCodec, ignoredWidth, ignoredHeight);
  Step("video " + std::to_string(turn.size()) + " streams, " + std::to_string(options_.seconds) +
       " s of frames");
  const auto windowStart = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(options_.seconds));
  // Measured and not taken from --seconds, because a sleep can last longer than asked and the
  // rates are divided by this time.
  const double seconds = std::chrono::duration<double>(Clock::now() - windowStart).count();
  std::vector<VideoCounts> windows;
  for (StreamRun* run : turn) {
    // Streams that did not connect get an entry too, so windows[i] belongs to turn[i] when the
    // rows are written.
    windows.push_back(run->ctrl.TakeWindow(ignoredCodec, ignoredWidth, ignoredHeight));
  }
  // A picture needs a key frame after pictures were switched on: each stream
  // waits up to its own bound for one, whatever --seconds says.
  for (StreamRun* run : turn) {
    if (run->connected) {
      run->ctrl.WaitForPicture(run->started + std::chrono::milliseconds(run->pictureWaitMs));
    }
  }
  for (StreamRun* run : turn) {
    if (run->connected) run->connection->Object()->m_pVideo->GetStream(0, 0, 0);
    // Read again from the same mark, so the lines now cover the reception as well as the login.
    // This comes before Close, which keeps lines about the closing out of the row.
    run->lines = ConnectionLines(log_.LinesSince(run->logMark), run->index, run->token,
                                 run->token == options_.token);
    run->connection->Close();
  }
  // Rows follow once the whole turn is closed, so writing pictures does not hold the recorder's
  // sessions open.
  for (size_t i = 0; i < turn.size(); ++i) VideoRow(*turn[i], seconds, windows[i]);
  return true;
}

// Judges one stream after its connection is closed. No connection or no frame fails; frames
// without a usable picture are partial; a picture that became a PNG works. The rates come from the
// counting window, while the test for any frame uses the totals, so a stream that paused during
// the window is not called silent.
void CheckRun::VideoRow(StreamRun& run, double seconds, const VideoCounts& window) {
  const std::string name = "video " + run.label;
  const std::string waited = Fixed(run.pictureWaitMs / 1000.0, 0) + " s";
  const std::string interval = run.keyIntervalMs == 0
                                   ? std::string("the recorder reports no key-frame interval")
                                   : "key frames every " + Fixed(run.keyIntervalMs / 1000.0, 1) +
                                         " s as the recorder reports";
  if (!run.connected) {
    std::string figure = "the stream's connection did not connect";
    // No outcome has two causes, told apart by the index: negative when the call itself was
    // refused, otherwise the callback did not come in time.
    if (!run.outcome) {
      figure += run.index < 0 ? " (IPCamXConnect refused)"
                              : " (no connection callback within " +
                                    std::to_string(options_.timeoutMs) + " ms)";
    } else {
      figure += " (result " + std::to_string(run.outcome->result) + ")";
    }
    if (run.sessionLimit)
      figure += "; the recorder's session limit refused it with no other stream open";
    AddOwn(name, CheckResult::kFails, figure, run.lines);
    return;
  }
  uint32_t codec = 0, width = 0, height = 0;
  // Called for the codec and the size; the counts it returns are not used, as window already holds
  // the measured ones.
  run.ctrl.TakeWindow(codec, width, height);
  const VideoCounts total = run.ctrl.Total();
  const auto firstKey = run.ctrl.FirstKeyFrame();
  if (total.frames == 0) {
    AddOwn(name, CheckResult::kFails, "no video within " + waited, run.lines);
    return;
  }
  // The rates divide the window by its measured time: 50 frames and 500000 bytes in 2 s give 25.0
  // fps and 500000 * 8 / 1000 / 2 = 2000 kbit/s.
  std::string figure =
      std::string(VideoCodecName(codec)) + " " + std::to_string(width) + "x" +
      std::to_string(height) + ", first key frame " +
      (firstKey ? Fixed(MillisecondsOf(*firstKey), 0) + " ms" : std::string("none")) + ", " +
      Fixed(static_cast<double>(window.frames) / seconds, 1) + " fps, " +
      Fixed(static_cast<double>(window.bytes) * 8 / 1000 / seconds, 0) + " kbit/s";
  const BgrxPicture picture = run.ctrl.Picture();
  std::string png;
  if (!picture.pixels.empty()) {
    // WritePng writes only to a file, so the picture goes through a temporary one and is read back
    // into memory for the report. The process id and the token in the name keep two checks and two
    // streams apart.
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("ipcamx-check-" + std::to_string(ProcessId()) + "-" + run.token + ".png"))
            .string();
    std::string error;
    if (WritePng(path, picture, error)) {
      std::ifstream in(path, std::ios::binary);
      png.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // This form of remove reports an error in its argument instead of throwing, so a file that
    // cannot be deleted does not end the check.
    std::error_code ignoredError;
    std::filesystem::remove(path, ignoredError);
  }
  if (!png.empty()) {
    report_.pictures.push_back(CheckPicture{run.label, png});
    AddOwn(name, CheckResult::kWorks, figure, run.lines);
    return;
  }
  std::string why;
  // Goes from the last stage back to the first cause: a picture exists but gave no PNG, no key
  // frame came, or key frames came but none was decoded. What remains is pictures decoded in
  // another format.
  if (!picture.pixels.empty()) {
    why = "a decoded picture that could not be written as PNG";
  } else if (!firstKey) {
    why = "no key frame within " + waited + " (" + interval + ")";
  } else if (total.pictures == 0) {
    why = std::to_string(total.keyFrames) + " key frames but no decoded picture within " + waited +
          " (" + interval + ")";
  } else {
    why = "decoded pictures, none in the host's picture format";
  }
  AddOwn(name, CheckResult::kPartial, figure + "; " + why, run.lines);
}

// Measures one more connect and its release with no other connection of the check open, as Run
// closes the main one first.
void CheckRun::ConnectCost() {
  const uint64_t mark = log_.Mark();
  // Empties the simulator's request log, so the count below covers this connect alone.
  if (target_.embedded) SimControl(target_.port, "DELETE", "/sim/log", "", nullptr);
  ProbeConnection connection(plugin_);
  IPCamXConnInfo info = MakeProbeConnInfo(options_, target_);
  const auto start = Clock::now();
  connection.Start(info, nullptr);
  const std::optional<ConnectOutcome> outcome = connection.Wait(options_.timeoutMs);
  const double connectMs = MillisecondsOf(Clock::now() - start);
  std::string requests = "-";
  // Read before Close, so requests made by the disconnect are not counted. A real recorder offers
  // no such log, and the row shows "-".
  if (target_.embedded) {
    std::string answer;
    SimControl(target_.port, "GET", "/sim/log", "", &answer);
    size_t count = 0;
    for (size_t at = answer.find("\"request_line\""); at != std::string::npos;
         at = answer.find("\"request_line\"", at + 1)) {
      ++count;
    }
    requests = std::to_string(count);
  }
  const auto released = Clock::now();
  // Closed here and not left to the destructor, so that the release can be timed.
  connection.Close();
  const double releaseMs = MillisecondsOf(Clock::now() - released);
  const bool connected = outcome && outcome->result == 0;
  Add("connect cost", connected ? CheckResult::kWorks : CheckResult::kFails,
      (connected ? "connect " : "no connect in ") + Fixed(connectMs, 0) + " ms, " + requests +
          " requests, release " + Fixed(releaseMs, 0) + " ms",
      mark);
}

// Sets the order of the steps, which matters: Login provides the object, Device the channel count
// and ProfilesAndNetwork the streams for Video. Returns a copy of the collected report.
CheckReport CheckRun::Run() {
  report_.recorder =
      target_.host + ":" + std::to_string(target_.port) + " user " + options_.user +
      (target_.embedded ? " (bundled simulator" +
                              (options_.model.empty() ? std::string() : " " + options_.model) + ")"
                        : std::string());
  Step("login");
  const bool connected = Login();
  if (connected) {
    Step("device");
    Device();
    Step("profiles and network");
    ProfilesAndNetwork();
    Step("events");
    Events();
    Step("configuration");
    Configuration();
    Step("PTZ and talk-back");
    PtzAndTalk();
  } else {
    // These names repeat, in the same order, the rows that the skipped steps would have added; a
    // row added to one of those steps needs its name here too.
    for (const char* name :
         {"device", "profiles", "network", "events", "config: stream settings", "config: colour",
          "config: motion zones", "config: recording", "config: I/O", "PTZ", "talk-back"}) {
      NotConnected(name);
    }
  }
  Step("setup-page queries");
  Queries();
  if (connected) Video();
  // Closed before the cost is measured, so the main connection's own requests do not enter the
  // count and its session is given up.
  connection_.Close();
  Step("connect cost");
  ConnectCost();
  return report_;
}

bool WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushed before the state is tested, as a full disk may show only when the buffer is written
  // out.
  return static_cast<bool>(out.flush());
}

}  // namespace

// Prepares the target, runs the check and writes the results. The exit code is kExitRefused when a
// row fails or a requested report file cannot be written; partial rows and functions that are not
// offered do not change it.
int RunCheck(const ProbeOptions& options) {
  // With --debug the lines go to standard error instead and no row quotes them.
  const DebugLogCapture log(!options.debug);
  PluginLoader plugin;
  SimulatorProcess simulator;
  ProbeTarget target;
  // kExitConnected stands for "ready" here; another value is the exit code to end with, and no
  // report is made.
  const int ready = PrepareProbe(options, false, plugin, simulator, target);
  if (ready != kExitConnected) return ready;
  std::fprintf(ProbeOut(), "recorder: %s:%u user %s, check with %u s of video\n",
               target.host.c_str(), static_cast<unsigned>(target.port), options.user.c_str(),
               static_cast<unsigned>(options.seconds));
  std::fflush(ProbeOut());

  CheckReport report;
  {
    // On a terminal a person sees the run go; a file gets the table only.
    CheckProgress progress(ProbeOut(), ProbeOutIsTerminal() && !options.debug);
    CheckRun run(options, plugin, target, log);
    run.SetProgress(&progress);
    report = run.Run();
    progress.Finish();
  }
  // The block above has already destroyed the CheckRun, so its connections are gone before the
  // simulator stops.
  simulator.Stop();
  // Done before the table, the JSON and the HTML are built, so these three are made from the
  // redacted report.
  RedactReport(report, options.password);
  std::fputs(CheckTable(report).c_str(), ProbeOut());
  int exitCode = kExitConnected;
  for (const CheckRow& row : report.rows) {
    if (row.result == CheckResult::kFails) exitCode = kExitRefused;
  }
  if (!options.reportJson.empty()) {
    const bool ok = WriteText(options.reportJson, CheckJson(report));
    std::fprintf(ProbeOut(), "json: %s%s\n", options.reportJson.c_str(),
                 ok ? "" : " (not written)");
    if (!ok) exitCode = kExitRefused;
  }
  if (!options.reportHtml.empty()) {
    const bool ok = WriteText(options.reportHtml, CheckHtml(report));
    std::fprintf(ProbeOut(), "report: %s%s\n", options.reportHtml.c_str(),
                 ok ? "" : " (not written)");
    if (!ok) exitCode = kExitRefused;
  }
  std::fflush(ProbeOut());
  return exitCode;
}
