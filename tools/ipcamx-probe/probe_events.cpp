#include "probe_events.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "host_callbacks.h"
#include "ipcamx/ipcamx.h"
#include "null_callback_ctrl.h"
#include "plugin_loader.h"
#include "probe_connection.h"
#include "probe_output.h"
#include "probe_setup.h"
#include "sim_control.h"
#include "simulator_process.h"

namespace {

// Connection command 376: which event kinds reach the host.
constexpr int32_t kCmdEnableEvent = 376;
// Serves the printed name only; StateText has no case for it, so a heartbeat's state shows as "-".
constexpr uint32_t kTypeHeartbeat = 0x80B2;

// Copies the payload out with memcpy, so pData needs no particular alignment. Only null is
// checked, not the size: the caller must pick the T that belongs to the record's ulType.
template <typename T>
std::optional<T> DataOf(const cbInfo& record) {
  if (record.pData == nullptr) return std::nullopt;
  T out;
  std::memcpy(&out, record.pData, sizeof(T));
  return out;
}

// A date of all zeros counts as "no time" and gives "-", whatever the hour fields hold.
std::string TimeText(const IPCamXTime& t) {
  if (t.wYear == 0 && t.wMonth == 0 && t.wDay == 0) return "-";
  char text[64];
  std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  return text;
}

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%x", value);
  return text;
}

// A case whose payload is null breaks out of the switch and ends at the final "-", as does a type
// with no case here. A new type with a payload needs its own DataOf check for the same reason.
std::string StateText(const cbInfo& record) {
  switch (record.ulType) {
    case cbInfo::kTypeMotion:
      if (auto d = DataOf<MotionEventData>(record)) return d->moving != 0 ? "moving" : "idle";
      break;
    case cbInfo::kTypeVideoLost:
      return "lost";
    case cbInfo::kTypeVideoPresent:
      return "present";
    case cbInfo::kTypeRecordingMap:
      if (auto d = DataOf<RecordingMapEventData>(record)) {
        return "channels 0-31 " + Hex(d->recording_low) + " 32-63 " + Hex(d->recording_high);
      }
      break;
    case cbInfo::kTypeRecordingState:
      if (auto d = DataOf<RecordingStateEventData>(record)) {
        // Status 5 alone reads as recording; all other values print as not recording.
        return d->status == 5 ? "recording" : "not recording";
      }
      break;
    case cbInfo::kTypeIOTrigger:
      if (auto d = DataOf<IOTriggerEventData>(record)) {
        // One word carries both sides: inputs in the low 16 bits, outputs above them. A trigger of
        // 0x00010003 prints "inputs 0x3 outputs 0x1".
        return "inputs " + Hex(d->trigger & 0xFFFF) + " outputs " + Hex(d->trigger >> 16);
      }
      break;
    case cbInfo::kTypeIOInfoChanged:
      if (auto d = DataOf<IOInfoChangedEventData>(record)) {
        return std::to_string(d->info.input_count) + " inputs " +
               std::to_string(d->info.output_count) + " outputs state " + Hex(d->info.state_mask);
      }
      break;
    case cbInfo::kTypePlayback:
      if (auto d = DataOf<PlaybackEventData>(record)) {
        return d->state == 1 ? "running" : "stopped";
      }
      break;
    default:
      break;
  }
  return "-";
}

// Both video types share one name because StateText tells lost from present. Unlisted types become
// "status" and can still be told apart by the hex code that DescribeStatusRecord prints beside the
// name.
const char* TypeName(uint32_t type) {
  switch (type) {
    case cbInfo::kTypeMotion:
      return "motion";
    case cbInfo::kTypeVideoLost:
    case cbInfo::kTypeVideoPresent:
      return "video";
    case cbInfo::kTypeRecordingMap:
      return "recording map";
    case cbInfo::kTypeRecordingState:
      return "recording";
    case cbInfo::kTypeIOTrigger:
      return "alarm I/O";
    case cbInfo::kTypeIOInfoChanged:
      return "I/O description";
    case cbInfo::kTypePlayback:
      return "playback";
    case cbInfo::kTypeExtendPayload:
      return "extension data";
    case cbInfo::kTypeReceiveError:
      return "stream error";
    case kTypeHeartbeat:
      return "heartbeat";
    default:
      return "status";
  }
}

// Prints each status record as it arrives; the other operations only count.
class PrintingCallbackCtrl final : public NullCallbackCtrl {
 public:
  // The clock starts at construction, before the connection is opened, so the printed seconds
  // include the time spent connecting.
  PrintingCallbackCtrl() : start_(std::chrono::steady_clock::now()) {}

  int32_t OnStatus(cbInfo* status, intptr_t) override {
    if (status == nullptr) return 0;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const std::string line = DescribeStatusRecord(*status);
    std::lock_guard<std::mutex> guard(mutex_);
    ++count_;
    std::fprintf(ProbeOut(), "[%7.3f s] %s\n", seconds, line.c_str());
    std::fflush(ProbeOut());
    return 0;
  }

  unsigned Count() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return count_;
  }

 private:
  const std::chrono::steady_clock::time_point start_;
  mutable std::mutex mutex_;
  unsigned count_ = 0;
};

// Changes the embedded simulator's state now and then, so the run shows
// events; stops when told.
class ChangeInjector {
 public:
  ChangeInjector(uint16_t port, std::string channel) : port_(port), channel_(std::move(channel)) {}
  // Destroying a std::thread that is still joinable ends the process, so the destructor stops and
  // joins first.
  ~ChangeInjector() { Stop(); }
  // The thread works on this object through its this pointer, so the object must stay where it was
  // built; RunEvents therefore uses emplace.
  ChangeInjector(const ChangeInjector&) = delete;
  ChangeInjector& operator=(const ChangeInjector&) = delete;

  void Start() {
    thread_ = std::thread([this] { Run(); });
  }
  // The flag is set under the mutex so that Run cannot check it, miss the change and then sleep
  // through the notification. The join waits for a request already under way. A second call, such
  // as the destructor's after an explicit Stop, finds nothing to join.
  void Stop() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  struct Step {
    const char* what;
    const char* path;
    std::string body;
  };

  void Run() {
    const std::string ch = "\"channel\":\"" + channel_ + "\"";
    const Step steps[] = {
        {"motion on", "/sim/channel", "{" + ch + ",\"motion\":true}"},
        {"alarm input 1 on", "/sim/input", "{\"input\":1,\"active\":true}"},
        {"recording on", "/sim/channel", "{" + ch + ",\"record_flag\":{\"i\":\"R\"}}"},
        {"motion off", "/sim/channel", "{" + ch + ",\"motion\":false}"},
        {"alarm output 1 on", "/sim/output", "{\"output\":1,\"active\":true}"},
        {"video loss", "/sim/channel", "{" + ch + ",\"videoloss\":true}"},
        {"playback on", "/sim/playback", "{\"active\":true}"},
        {"alarm input 1 off", "/sim/input", "{\"input\":1,\"active\":false}"},
    };
    for (const Step& step : steps) {
      std::unique_lock<std::mutex> lock(mutex_);
      if (wake_.wait_for(lock, std::chrono::milliseconds(kStepMs), [this] { return stop_; })) {
        return;
      }
      lock.unlock();
      const int status = PostSimControl(port_, step.path, step.body);
      std::fprintf(ProbeOut(), "simulator: %s (%d)\n", step.what, status);
      std::fflush(ProbeOut());
    }
  }

  static constexpr int kStepMs = 1000;
  const uint16_t port_;
  const std::string channel_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// "CH3" of the token CH3_0.
std::string ChannelKeyOf(const std::string& token) {
  // The last underscore is the one that counts, so A_B_0 gives A_B. A token with no underscore, or
  // with its only one in front, is returned whole rather than as an empty key.
  const size_t cut = token.rfind('_');
  return cut == std::string::npos || cut == 0 ? token : token.substr(0, cut);
}

}  // namespace

// Fixed column widths keep the lines aligned; 15 is the length of the longest name, "I/O
// description".
std::string DescribeStatusRecord(const cbInfo& record) {
  char head[96];
  std::snprintf(head, sizeof(head), "%-15s 0x%04x channel %3d ", TypeName(record.ulType),
                static_cast<unsigned>(record.ulType), static_cast<int>(record.iCamNum));
  return std::string(head) + StateText(record) + "  time " + TimeText(record.stTime);
}

int RunEvents(const ProbeOptions& options) {
  PluginLoader plugin;
  SimulatorProcess simulator;
  ProbeTarget target;
  const int ready = PrepareProbe(options, false, plugin, simulator, target);
  if (ready != kExitConnected) return ready;
  std::fprintf(ProbeOut(), "recorder: %s:%u user %s token %s, events for %u s\n",
               target.host.c_str(), static_cast<unsigned>(target.port), options.user.c_str(),
               options.token.c_str(), static_cast<unsigned>(options.seconds));
  std::fflush(ProbeOut());

  IPCamXConnInfo info = MakeProbeConnInfo(options, target);

  PrintingCallbackCtrl callbackCtrl;
  ProbeConnection connection(plugin);
  if (!connection.Connect(info, &callbackCtrl)) return kExitRefused;

  const int exitCode = connection.Await(options.timeoutMs, ProbeNeeds::kOutcome);
  if (exitCode == kExitConnected) {
    IIPCamXObject* object = connection.Object();
    if (options.maskGiven && object != nullptr && object->m_pConnection != nullptr) {
      uint32_t request[2] = {0, options.mask};
      object->m_pConnection->Extend(kCmdEnableEvent, request, 0);
      std::fprintf(ProbeOut(), "event mask: 0x%x\n", static_cast<unsigned>(options.mask));
    }
    std::fflush(ProbeOut());
    std::optional<ChangeInjector> injector;
    if (target.embedded) {
      injector.emplace(target.port, ChannelKeyOf(options.token));
      injector->Start();
    }
    std::this_thread::sleep_for(std::chrono::seconds(options.seconds));
    if (injector) injector->Stop();
  }

  connection.Close();
  std::fprintf(ProbeOut(), "disconnect: done, %u status records\n", callbackCtrl.Count());
  std::fflush(ProbeOut());
  simulator.Stop();
  return exitCode;
}
