#include "probe_video.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "host_callbacks.h"
#include "ipcamx/ipcamx.h"
#include "ipcamx/media_records.h"
#include "plugin_loader.h"
#include "png_snapshot.h"
#include "probe_events.h"
#include "probe_setup.h"
#include "sim_control.h"
#include "simulator_process.h"

namespace {

struct VideoCounts {
  uint64_t frames = 0, keyFrames = 0, bytes = 0, pictures = 0, audio = 0;
  uint64_t extensions = 0, payloads = 0, statuses = 0;
};

// Counts what arrives and keeps the first decoded picture; prints status
// records other than extension payloads as they come.
class VideoCallbackCtrl final : public IIPCamXCallbackCtrl {
 public:
  explicit VideoCallbackCtrl(bool keepPicture) : keepPicture_(keepPicture) {}

  int32_t Reserved0(void*, intptr_t) override { return 0; }
  int32_t Reserved1(void*, intptr_t) override { return 0; }
  int32_t Reserved4(void*, intptr_t) override { return 0; }
  int32_t Reserved6(void*, intptr_t) override { return 0; }
  int32_t Reserved7(void*, intptr_t) override { return 0; }

  int32_t OnVideoFrame(void* frame, intptr_t) override {
    if (frame == nullptr) return 0;
    const auto* f = static_cast<const VideoFrameRecord*>(frame);
    std::lock_guard<std::mutex> guard(mutex_);
    for (VideoCounts* c : {&window_, &total_}) {
      ++c->frames;
      c->keyFrames += f->key_frame != 0 ? 1 : 0;
      c->bytes += f->length;
    }
    codec_ = f->codec;
    width_ = f->width;
    height_ = f->height;
    return 0;
  }

  int32_t OnPicture(void* picture, intptr_t) override {
    if (picture == nullptr) return 0;
    const auto* p = static_cast<const PictureRecord*>(picture);
    std::lock_guard<std::mutex> guard(mutex_);
    ++window_.pictures;
    ++total_.pictures;
    if (keepPicture_ && picture_.pixels.empty() && p->pixel_format == ipcamx::kPixelFormatBGRX &&
        p->data != nullptr && p->length >= p->stride * p->height) {
      picture_.width = p->width;
      picture_.height = p->height;
      picture_.stride = p->stride;
      picture_.pixels.assign(p->data, p->data + p->length);
    }
    return 0;
  }

  int32_t OnAudio(void*, intptr_t) override {
    std::lock_guard<std::mutex> guard(mutex_);
    ++window_.audio;
    ++total_.audio;
    return 0;
  }

  int32_t OnStatus(cbInfo* status, intptr_t) override {
    if (status == nullptr) return 0;
    std::lock_guard<std::mutex> guard(mutex_);
    if (status->ulType == cbInfo::kTypeExtendPayload) {
      ++window_.payloads;
      ++total_.payloads;
      return 0;
    }
    ++window_.statuses;
    ++total_.statuses;
    std::printf("  %s\n", DescribeStatusRecord(*status).c_str());
    std::fflush(stdout);
    return 0;
  }

  int32_t OnExtendData(int32_t, void*, intptr_t) override {
    std::lock_guard<std::mutex> guard(mutex_);
    ++window_.extensions;
    ++total_.extensions;
    return 0;
  }

  // The counts since the last call, and the stream's codec and size.
  VideoCounts TakeWindow(uint32_t& codec, uint32_t& width, uint32_t& height) {
    std::lock_guard<std::mutex> guard(mutex_);
    VideoCounts out = window_;
    window_ = {};
    codec = codec_;
    width = width_;
    height = height_;
    return out;
  }

  VideoCounts Total() {
    std::lock_guard<std::mutex> guard(mutex_);
    return total_;
  }

  BgrxPicture Picture() {
    std::lock_guard<std::mutex> guard(mutex_);
    return picture_;
  }

 private:
  const bool keepPicture_;
  std::mutex mutex_;
  VideoCounts window_, total_;
  uint32_t codec_ = 0, width_ = 0, height_ = 0;
  BgrxPicture picture_;
};

const char* CodecName(uint32_t codec) {
  switch (codec) {
    case ipcamx::kCodecH264:
      return "H.264";
    case ipcamx::kCodecH265:
      return "H.265";
    default:
      return "-";
  }
}

void PrintWindow(VideoCallbackCtrl& ctrl, unsigned second, double seconds) {
  uint32_t codec = 0, width = 0, height = 0;
  const VideoCounts c = ctrl.TakeWindow(codec, width, height);
  std::printf(
      "[%3u s] %s %ux%u frames %llu key %llu fps %.1f kbit/s %.0f pictures %llu extension %llu "
      "payloads %llu status %llu\n",
      second, CodecName(codec), static_cast<unsigned>(width), static_cast<unsigned>(height),
      static_cast<unsigned long long>(c.frames), static_cast<unsigned long long>(c.keyFrames),
      static_cast<double>(c.frames) / seconds, static_cast<double>(c.bytes) * 8 / 1000 / seconds,
      static_cast<unsigned long long>(c.pictures), static_cast<unsigned long long>(c.extensions),
      static_cast<unsigned long long>(c.payloads), static_cast<unsigned long long>(c.statuses));
  std::fflush(stdout);
}

}  // namespace

std::string SubStreamToken(const std::string& token) {
  if (token.size() >= 2 && token[token.size() - 2] == '_') {
    return token.substr(0, token.size() - 1) + "1";
  }
  return token + "_1";
}

int RunVideo(const ProbeOptions& given) {
  ProbeOptions options = given;
  if (options.sub) options.token = SubStreamToken(options.token);
  PluginLoader plugin;
  SimulatorProcess simulator;
  ProbeTarget target;
  const int ready = PrepareProbe(options, false, plugin, simulator, target);
  if (ready != kExitConnected) return ready;
  std::printf("recorder: %s:%u user %s token %s, video for %u s\n", target.host.c_str(),
              static_cast<unsigned>(target.port), options.user.c_str(), options.token.c_str(),
              static_cast<unsigned>(options.seconds));
  if (target.embedded && !options.rtpExtensionHex.empty()) {
    const int status = PostSimControl(target.port, "/sim/rtp_extension",
                                      "{\"data_hex\":\"" + options.rtpExtensionHex + "\"}");
    std::printf("simulator: RTP header extension %s (%d)\n", options.rtpExtensionHex.c_str(),
                status);
  }
  std::fflush(stdout);

  IPCamXConnInfo info = MakeProbeConnInfo(options, target);
  ProbeConnCallback connCallback;
  VideoCallbackCtrl callbackCtrl(!options.snapshot.empty());
  IIPCamXObject* object = nullptr;
  const int32_t index = plugin.connect(&info, &connCallback, &object);
  if (index < 0) {
    std::fprintf(stderr, "ipcamx-probe: IPCamXConnect returned %d\n", static_cast<int>(index));
    return kExitRefused;
  }
  if (object != nullptr) object->SetCallbackCtrl(&callbackCtrl);

  int exitCode = kExitRefused;
  const std::optional<ConnectOutcome> outcome = connCallback.Wait(options.timeoutMs);
  IIPCamXVideo* video = object != nullptr ? object->m_pVideo : nullptr;
  if (!outcome) {
    std::printf("outcome: no connection callback within %u ms\n",
                static_cast<unsigned>(options.timeoutMs));
    exitCode = kExitTimedOut;
  } else if (outcome->result != 0 || video == nullptr) {
    std::printf("outcome: %d (not connected)\n", static_cast<int>(outcome->result));
  } else {
    std::printf("outcome: connected\n");
    const bool started = video->GetStream(1, 0, 0);
    std::printf("stream: start %s\n", started ? "requested" : "refused");
    if (!options.snapshot.empty()) video->SetPictureOutput(1, 0, 0);
    std::fflush(stdout);
    auto last = std::chrono::steady_clock::now();
    for (unsigned second = 1; second <= options.seconds; ++second) {
      std::this_thread::sleep_until(last + std::chrono::seconds(1));
      const auto now = std::chrono::steady_clock::now();
      PrintWindow(callbackCtrl, second, std::chrono::duration<double>(now - last).count());
      last = now;
      if (target.embedded && second == options.breakAtSeconds) {
        const int status = PostSimControl(target.port, "/sim/rtsp/drop", "{}");
        std::printf("simulator: RTSP connections dropped (%d)\n", status);
        std::fflush(stdout);
      }
    }
    video->GetStream(0, 0, 0);
    std::printf("stream: stopped\n");
  }

  plugin.disconnect(index);
  const VideoCounts total = callbackCtrl.Total();
  std::printf(
      "video: %llu frames, %llu key frames, %llu pictures, %llu extension data, %llu payloads, "
      "%llu status records, %llu audio blocks\n",
      static_cast<unsigned long long>(total.frames),
      static_cast<unsigned long long>(total.keyFrames),
      static_cast<unsigned long long>(total.pictures),
      static_cast<unsigned long long>(total.extensions),
      static_cast<unsigned long long>(total.payloads),
      static_cast<unsigned long long>(total.statuses),
      static_cast<unsigned long long>(total.audio));
  if (outcome && outcome->result == 0 && total.frames > 0) exitCode = kExitConnected;
  if (!options.snapshot.empty()) {
    const BgrxPicture picture = callbackCtrl.Picture();
    std::string error;
    if (picture.pixels.empty()) {
      std::printf("snapshot: no decoded picture arrived\n");
      exitCode = kExitRefused;
    } else if (!WritePng(options.snapshot, picture, error)) {
      std::printf("snapshot: %s\n", error.c_str());
      exitCode = kExitRefused;
    } else {
      std::printf("snapshot: %s (%ux%u)\n", options.snapshot.c_str(),
                  static_cast<unsigned>(picture.width), static_cast<unsigned>(picture.height));
    }
  }
  std::fflush(stdout);
  simulator.Stop();
  return exitCode;
}
