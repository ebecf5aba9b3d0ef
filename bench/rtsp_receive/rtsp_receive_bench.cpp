// Receives N streams from recorder-sim for T seconds with the RTSP client
// library, then has N ffmpeg processes receive the same streams for the same
// time ("-rtsp_transport tcp -i URL -c copy -f null -"), and prints the CPU
// time of each over the same window and their ratio. The simulator runs in a process of its own,
// so its encoding is in neither figure.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ipcamx/media_records.h"
#include "ipcamx/rtsp_client.h"
#include "simulator_process.h"

namespace {

using Clock = std::chrono::steady_clock;

double CpuSeconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU of a child so far, from /proc (clock ticks).
double ChildCpu(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) return 0;
  char text[1024] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = 0;
  // Fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
  const char* p = std::strrchr(text, ')');
  unsigned long utime = 0, stime = 0;
  if (p == nullptr || std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
                                  &utime, &stime) != 2) {
    return 0;
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double SelfCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return CpuSeconds(u);
}

class CountingCallback final : public CIPCamXObjectCallback {
 public:
  int32_t Reserved0(void*, intptr_t) override { return 0; }
  int32_t Reserved1(void*, intptr_t) override { return 0; }
  int32_t OnVideoFrame(void* frame, intptr_t) override {
    frames.fetch_add(1, std::memory_order_relaxed);
    bytes.fetch_add(static_cast<const VideoFrameRecord*>(frame)->length, std::memory_order_relaxed);
    return 0;
  }
  int32_t OnPicture(void*, intptr_t) override { return 0; }
  int32_t Reserved4(void*, intptr_t) override { return 0; }
  int32_t OnAudio(void*, intptr_t) override { return 0; }
  int32_t Reserved6(void*, intptr_t) override { return 0; }
  int32_t Reserved7(void*, intptr_t) override { return 0; }
  int32_t OnStatus(void*, intptr_t) override { return 0; }
  int32_t OnExtendData(int32_t, void*, intptr_t) override { return 0; }

  std::atomic<uint64_t> frames{0};
  std::atomic<uint64_t> bytes{0};
};

// Streams are measured after a second of warm-up, so that neither figure holds
// start-up (GStreamer's pipelines, ffmpeg's process start and stream probe).
constexpr auto kWarmUp = std::chrono::seconds(1);

struct Run {
  double cpu = 0;
  uint64_t frames = 0;
};

bool RunLibrary(const std::vector<std::string>& urls, int seconds, Run& run) {
  void* library = dlopen(BENCH_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  auto create = reinterpret_cast<CreateGSRFunc>(dlsym(library, "CreateGSR"));
  auto release = reinterpret_cast<ReleaseGSRFunc>(dlsym(library, "ReleaseGSR"));
  if (create == nullptr || release == nullptr) return false;
  {
    // GStreamer's start-up (plug-in registry) is not part of receiving.
    CountingCallback warmup;
    IRtspClient* client = create();
    client->Start("rtsp://127.0.0.1:9/warmup", "", "", 1, 0, 0, &warmup, 1);
    release(client);
  }
  std::vector<CountingCallback> callbacks(urls.size());
  std::vector<IRtspClient*> clients;
  for (size_t i = 0; i < urls.size(); ++i) {
    IRtspClient* client = create();
    uint8_t one = 1;
    client->SetOption(ipcamx::kRtspOptionEnable, &one);
    client->Start(urls[i].c_str(), "admin", "admin", 1, 0, 0, &callbacks[i], 10);
    clients.push_back(client);
  }
  std::this_thread::sleep_for(kWarmUp);
  uint64_t framesBefore = 0;
  for (const CountingCallback& c : callbacks) framesBefore += c.frames.load();
  const double before = SelfCpu();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  run.cpu = SelfCpu() - before;
  for (const CountingCallback& c : callbacks) run.frames += c.frames.load();
  run.frames -= framesBefore;
  for (IRtspClient* client : clients) release(client);
  return true;
}

std::vector<std::string> FfmpegArgs(const std::string& url) {
  return {"ffmpeg", "-nostdin", "-loglevel", "error", "-rtsp_transport", "tcp", "-i", url, "-c",
          "copy",   "-f",       "null",      "-"};
}

// GStreamer's RTSP source alone: what any client built on it starts from.
std::vector<std::string> BareSourceArgs(const std::string& url) {
  return {"gst-launch-1.0", "-q", "rtspsrc", "location=" + url, "protocols=tcp", "!", "fakesink"};
}

// One process per address, measured like the library.
bool RunProcesses(const std::vector<std::string>& urls,
                  std::vector<std::string> (*argsFor)(const std::string&), int seconds, Run& run) {
  std::vector<pid_t> children;
  for (const std::string& url : urls) {
    const std::vector<std::string> args = argsFor(url);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    if (pid < 0) return false;
    children.push_back(pid);
  }
  std::this_thread::sleep_for(kWarmUp);
  double before = 0;
  for (pid_t pid : children) before += ChildCpu(pid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  double after = 0;
  for (pid_t pid : children) after += ChildCpu(pid);
  run.cpu = after - before;
  bool ok = true;
  for (pid_t pid : children) kill(pid, SIGINT);
  for (pid_t pid : children) {
    int status = 0;
    rusage u{};
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    pid_t done = 0;
    while ((done = wait4(pid, &status, WNOHANG, &u)) == 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done == 0) {
      kill(pid, SIGKILL);
      wait4(pid, &status, 0, &u);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) ok = false;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // Seconds measured per figure: the argument, else AURELCAST_BENCH_SECONDS, else 10.
  const char* given = argc > 1 ? argv[1] : std::getenv("AURELCAST_BENCH_SECONDS");
  const int seconds = given != nullptr ? std::clamp(std::atoi(given), 1, 60) : 10;
  SimulatorProcess simulator;
  SimulatorProcess::Settings settings;
  settings.program = BENCH_SIMULATOR;
  settings.model = "nvr8-dual";
  settings.user = "admin";
  settings.password = "admin";
  std::string error;
  if (!simulator.Start(settings, error)) {
    std::fprintf(stderr, "rtsp_receive_bench: %s\n", error.c_str());
    return 1;
  }
  const std::string base = "rtsp://admin:admin@127.0.0.1:" + std::to_string(simulator.RtspPort());
  int status = 0;
  for (int n : {1, 16}) {
    // One stream per channel and stream kind, main and sub, as far as they go.
    std::vector<std::string> urls;
    for (int i = 0; i < n; ++i) {
      char path[32];
      std::snprintf(path, sizeof path, "/ch%02d/%d", i / 2 + 1, n == 1 ? 0 : i % 2);
      urls.push_back(base + path);
    }
    Run ours, ffmpeg, bare;
    if (!RunLibrary(urls, seconds, ours) || !RunProcesses(urls, FfmpegArgs, seconds, ffmpeg) ||
        !RunProcesses(urls, BareSourceArgs, seconds, bare)) {
      std::fprintf(
          stderr, "rtsp_receive_bench: a run failed (library, ffmpeg or gst-launch-1.0 missing)\n");
      return 1;
    }
    const double ratio = ffmpeg.cpu > 0 ? ours.cpu / ffmpeg.cpu : 0;
    std::printf(
        "receive %2d stream%s for %d s: NorRTSP_Client %.2f s CPU (%llu frames), ffmpeg %.2f s "
        "CPU; ratio %.2f (target <= 1.00); rtspsrc ! fakesink alone %.2f s CPU, ratio %.2f\n",
        n, n == 1 ? " " : "s", seconds, ours.cpu, static_cast<unsigned long long>(ours.frames),
        ffmpeg.cpu, ratio, bare.cpu, ffmpeg.cpu > 0 ? bare.cpu / ffmpeg.cpu : 0);
    std::printf(
        "bench-row\tframes: RTSP receive CPU, %d stream%s\t%.2f s\t%.2f s (ffmpeg -c "
        "copy)\t%.2fx\t<= 1.0x\n",
        n, n == 1 ? "" : "s", ours.cpu, ffmpeg.cpu, ratio);
    std::fflush(stdout);
    if (ours.frames == 0) status = 1;
  }
  simulator.Stop();
  return status;
}
