/*
 * Streams video from a recorder for a set number of seconds, printing one line of counts per
 * second and the totals at the end. RunVideo prepares the target, connects, starts the stream and
 * then only sleeps and prints, while VideoCallbackCtrl gathers the counts and the picture. An
 * embedded simulator can also be told to add an RTP header extension or to drop its connections
 * midway. After the connection is closed, the totals and the optional snapshot decide the final
 * exit code.
 */
#include "probe_video.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "failure_reason.h"
#include "host_callbacks.h"
#include "ipcamx/ipcamx.h"
#include "ipcamx/media_records.h"
#include "plugin_loader.h"
#include "png_snapshot.h"
#include "probe_connection.h"
#include "probe_events.h"
#include "probe_output.h"
#include "probe_setup.h"
#include "sim_control.h"
#include "simulator_process.h"
#include "video_callback_ctrl.h"

namespace {

// Longer than any key-frame interval a recorder is set to in practice.
constexpr uint32_t kSnapshotWaitMs = 15000;

// seconds is the measured length of the window, so the rates hold even when it is not exactly one
// second. With 50 frames and 250000 bytes in 2.0 seconds it prints 25.0 fps and 1000 kbit/s.
void PrintWindow(VideoCallbackCtrl& ctrl, unsigned second, double seconds) {
  uint32_t codec = 0, width = 0, height = 0;
  const VideoCounts c = ctrl.TakeWindow(codec, width, height);
  std::fprintf(
      ProbeOut(),
      "[%3u s] %s %ux%u frames %llu key %llu fps %.1f kbit/s %.0f pictures %llu extension %llu "
      "payloads %llu status %llu\n",
      second, VideoCodecName(codec), static_cast<unsigned>(width), static_cast<unsigned>(height),
      static_cast<unsigned long long>(c.frames), static_cast<unsigned long long>(c.keyFrames),
      static_cast<double>(c.frames) / seconds, static_cast<double>(c.bytes) * 8 / 1000 / seconds,
      static_cast<unsigned long long>(c.pictures), static_cast<unsigned long long>(c.extensions),
      static_cast<unsigned long long>(c.payloads), static_cast<unsigned long long>(c.statuses));
  std::fflush(ProbeOut());
}

}  // namespace

// Replaces a single character after a final underscore with 1, or else appends _1. So "cam_0"
// becomes "cam_1" and "cam" becomes "cam_1", while "cam_12" becomes "cam_12_1" because its
// underscore is not the last but one character.
std::string SubStreamToken(const std::string& token) {
  if (token.size() >= 2 && token[token.size() - 2] == '_') {
    return token.substr(0, token.size() - 1) + "1";
  }
  return token + "_1";
}

int RunVideo(const ProbeOptions& given) {
  // A copy, because --sub changes the token. That has to happen before MakeProbeConnInfo, whose
  // record points into options.token.
  ProbeOptions options = given;
  if (options.sub) options.token = SubStreamToken(options.token);
  PluginLoader plugin;
  SimulatorProcess simulator;
  ProbeTarget target;
  const int ready = PrepareProbe(options, false, plugin, simulator, target);
  if (ready != kExitConnected) return ready;
  std::fprintf(ProbeOut(), "recorder: %s:%u user %s token %s, video for %u s\n",
               target.host.c_str(), static_cast<unsigned>(target.port), options.user.c_str(),
               options.token.c_str(), static_cast<unsigned>(options.seconds));
  // Sent before connecting, so the setting is in place when the stream starts. It is ignored for a
  // recorder given by host.
  if (target.embedded && !options.rtpExtensionHex.empty()) {
    const int status = PostSimControl(target.port, "/sim/rtp_extension",
                                      "{\"data_hex\":\"" + options.rtpExtensionHex + "\"}");
    std::fprintf(ProbeOut(), "simulator: RTP header extension %s (%d)\n",
                 options.rtpExtensionHex.c_str(), status);
  }
  std::fflush(ProbeOut());

  IPCamXConnInfo info = MakeProbeConnInfo(options, target);
  VideoCallbackCtrl callbackCtrl(!options.snapshot.empty(), true);
  ProbeConnection connection(plugin);
  if (!connection.Connect(info, &callbackCtrl)) return kExitRefused;

  int exitCode = connection.Await(options.timeoutMs, ProbeNeeds::kVideo);
  const bool connected = exitCode == kExitConnected;
  if (connected) {
    IIPCamXVideo* video = connection.Object()->m_pVideo;
    const bool started = video->GetStream(1, 0, 0);
    std::fprintf(ProbeOut(), "stream: start %s\n", started ? "requested" : "refused");
    // Pictures are turned on only for a snapshot; without one the run just counts.
    if (!options.snapshot.empty()) video->SetPictureOutput(1, 0, 0);
    std::fflush(ProbeOut());
    auto last = std::chrono::steady_clock::now();
    for (unsigned second = 1; second <= options.seconds; ++second) {
      // The next second is reckoned from the actual wake-up, not from a fixed timetable. If the
      // loop wakes 1.25 seconds after last, the window is divided by 1.25, and the next wake-up is
      // due one second after that.
      std::this_thread::sleep_until(last + std::chrono::seconds(1));
      const auto now = std::chrono::steady_clock::now();
      PrintWindow(callbackCtrl, second, std::chrono::duration<double>(now - last).count());
      last = now;
      // Happens after the line for that second is printed. Seconds count from 1, so a value of 0
      // or one beyond options.seconds never matches.
      if (target.embedded && second == options.breakAtSeconds) {
        // The lock lasts to the end of this block, past the flush, so whatever needs that mutex
        // waits until the drop has been reported.
        const std::unique_lock<std::mutex> held = callbackCtrl.HoldStatusLines();
        const int status = PostSimControl(target.port, "/sim/rtsp/drop", "{}");
        std::fprintf(ProbeOut(), "simulator: RTSP connections dropped (%d)\n", status);
        std::fflush(ProbeOut());
      }
    }
    // A picture comes with the first key frame after pictures are on: a
    // snapshot asked for waits for it past --seconds, within a bound.
    if (!options.snapshot.empty()) {
      callbackCtrl.WaitForPicture(std::chrono::steady_clock::now() +
                                  std::chrono::milliseconds(kSnapshotWaitMs));
    }
    video->GetStream(0, 0, 0);
    std::fprintf(ProbeOut(), "stream: stopped\n");
  }

  // Closed before the totals and the picture are read, so that what arrived up to the close is
  // included.
  connection.Close();
  const VideoCounts total = callbackCtrl.Total();
  std::fprintf(
      ProbeOut(),
      "video: %llu frames, %llu key frames, %llu pictures, %llu extension data, %llu payloads, "
      "%llu status records, %llu audio blocks\n",
      static_cast<unsigned long long>(total.frames),
      static_cast<unsigned long long>(total.keyFrames),
      static_cast<unsigned long long>(total.pictures),
      static_cast<unsigned long long>(total.extensions),
      static_cast<unsigned long long>(total.payloads),
      static_cast<unsigned long long>(total.statuses),
      static_cast<unsigned long long>(total.audio));
  // Without a connection exitCode already tells the failure, and a reason for missing frames would
  // not fit.
  if (connected && total.frames == 0) {
    exitCode = kExitRefused;
    std::fputs(FormatReason(ExplainNoFrames(connection.LogSinceStart(), options.seconds)).c_str(),
               ProbeOut());
  }
  // A snapshot that was asked for is part of the result: if no picture came or the file could not
  // be written, the exit code becomes kExitRefused even when frames arrived.
  if (!options.snapshot.empty()) {
    const BgrxPicture picture = callbackCtrl.Picture();
    std::string error;
    if (picture.pixels.empty()) {
      std::fprintf(ProbeOut(), "snapshot: no decoded picture arrived\n");
      exitCode = kExitRefused;
    } else if (!WritePng(options.snapshot, picture, error)) {
      std::fprintf(ProbeOut(), "snapshot: %s\n", error.c_str());
      exitCode = kExitRefused;
    } else {
      std::fprintf(ProbeOut(), "snapshot: %s (%ux%u)\n", options.snapshot.c_str(),
                   static_cast<unsigned>(picture.width), static_cast<unsigned>(picture.height));
    }
  }
  std::fflush(ProbeOut());
  simulator.Stop();
  return exitCode;
}
