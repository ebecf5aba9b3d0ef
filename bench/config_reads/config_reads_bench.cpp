// Recorder reads per camera settings page. Every camera of one recorder is
// connected through the plug-in's exports; then each connection loads what a
// host's settings page reads (the full stream settings, the condensed view of
// both streams, colour, motion, I/O and recording) within a few seconds. The
// figure is the stream-configuration reads per page load against the
// minimum: one read per stream for the whole recorder.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_recorder.h"
#include "bench_support.h"
#include "host_callbacks.h"
#include "ipcamx/ipcamx.h"
#include "plugin_loader.h"

namespace {

constexpr uint32_t kConnectWaitMs = 20000;
constexpr int kStreams = 2;

// The address of callback and of object is handed to the plug-in, so a Connection must not move
// once its connect has been issued.
struct Connection {
  std::string token;
  ProbeConnCallback callback;
  IIPCamXObject* object = nullptr;
  int32_t index = -1;
  int32_t channel = 0;
};

// The blanks around each path tie the match to the whole request target, so a longer path that
// merely contains one of these is not counted.
size_t StreamReads(const std::vector<sim::LoggedRequest>& log) {
  return static_cast<size_t>(std::count_if(log.begin(), log.end(), [](const auto& r) {
    return r.requestLine.find(" /API/StreamConfig/MainStream/Get ") != std::string::npos ||
           r.requestLine.find(" /API/StreamConfig/SubStream/Get ") != std::string::npos;
  }));
}

// What a host's camera settings page reads; false when a read failed.
bool LoadSettingsPage(const Connection& c) {
  IIPCamXVideo* video = c.object->m_pVideo;
  bool ok = true;
  // The request buffer has 0x28 bytes in addition to the size of VideoSetting, and the camera
  // number goes in at offset 0x10. memcpy avoids writing through a cast pointer into a byte
  // buffer.
  std::vector<uint8_t> full(0x28 + sizeof(VideoSetting), 0);
  const uint32_t camera = static_cast<uint32_t>(c.channel);
  std::memcpy(full.data() + 0x10, &camera, sizeof(camera));
  // The call stands left of && here and below, so a failed read does not skip the ones after it
  // and the page still issues its full set of reads.
  ok = video->Extend(328, full.data(), c.channel) && ok;
  for (uint32_t stream = 0; stream < kStreams; ++stream) {
    CamRes2Info info{};
    info.stream_no = stream;
    ok = video->Extend(174, &info, c.channel) && ok;
  }
  ColorAttribute colour{};
  ok = video->GetCameraAttribute(&colour, 0, c.channel, 0) && ok;
  MotionInfo motion{};
  ok = c.object->m_pMotion->GetMotionInfo(&motion, 0, 0) && ok;
  uint32_t mask = 0;
  uint32_t enabled = 0;
  ok = c.object->m_pIOCtrl->GetEnabled(1, &mask, &enabled, 0, 0) && ok;
  uint8_t record[256] = {};
  ok = c.object->m_pConnection->Extend(284, record, 0) && ok;
  return ok;
}

}  // namespace

int main() {
  bench::RecorderBench setup(64);
  if (!setup.Start("config_reads_bench")) return 1;
  PluginLoader& plugin = setup.plugin;
  sim::Recorder& recorder = setup.recorder;
  const size_t cameras = recorder.channelKeys().size();

  // Sized once and never grown, which keeps the callback addresses valid.
  std::vector<Connection> connections(cameras);
  for (size_t k = 0; k < cameras; ++k) {
    Connection& c = connections[k];
    // Tokens count cameras from 1 and channels from 0: k = 0 gives token CH1_0 with channel 0.
    c.token = "CH" + std::to_string(k + 1) + "_0";
    c.channel = static_cast<int32_t>(k);
    IPCamXConnInfo info =
        bench::MakeConnInfo(recorder.httpPort(), c.token, bench::kUser, bench::kPassword);
    c.index = plugin.connect(&info, &c.callback, &c.object);
  }
  int status = 0;
  // Waiting is a separate loop, so every connect has been issued before the first wait. A failure
  // does not end the loop; each camera that did not connect is named, and the measurement is then
  // skipped.
  for (Connection& c : connections) {
    const auto outcome = c.callback.Wait(kConnectWaitMs);
    if (c.index < 0 || !outcome || outcome->result != 0 || c.object == nullptr) {
      std::fprintf(stderr, "config_reads_bench: %s did not connect\n", c.token.c_str());
      status = 1;
    }
  }

  if (status == 0) {
    // Drops what the connects requested, so only reads logged from here on enter the figure.
    recorder.ClearRequestLog();
    const auto start = std::chrono::steady_clock::now();
    bool allRead = true;
    // LoadSettingsPage comes first in the expression, so the remaining pages still load after one
    // has failed.
    for (const Connection& c : connections) allRead = LoadSettingsPage(c) && allRead;
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const size_t reads = StreamReads(recorder.requestLog());
    const double perPage = static_cast<double>(reads) / static_cast<double>(cameras);
    // Both figures are per page, so the ratio is the total reads divided by 2. With 8 cameras the
    // minimum is 2 / 8 = 0.25; if every page read both streams itself, 16 reads would give 2 per
    // page and a ratio of 8.
    const double minimum = static_cast<double>(kStreams) / static_cast<double>(cameras);
    std::printf(
        "config reads: %zu settings page loads in %.0f ms, %zu stream-configuration reads\n",
        cameras, ms, reads);
    std::printf("config reads: %.3f reads per page load, minimum %.3f, ratio %.2f%s\n", perPage,
                minimum, perPage / minimum, allRead ? "" : " (some reads failed)");
    bench::Row("config: stream reads per settings page, " + std::to_string(cameras) + " cameras",
               bench::Fixed(perPage, 3), bench::Fixed(minimum, 3, "(1 per stream)"),
               perPage / minimum, "-");
    if (!allRead) status = 1;
  }

  // Also reached after a failed connect or read. Connections are closed while the recorder still
  // runs and while their callback objects still exist.
  for (Connection& c : connections) {
    if (c.index >= 0) plugin.disconnect(c.index);
  }
  recorder.Stop();
  return status;
}
