// Receives N streams from recorder-sim for T seconds with the RTSP client
// library, then the same streams with N ffmpeg processes
// ("-rtsp_transport tcp -i URL -c copy -f null -"), and with one bare reader
// that only counts interleaved packets (the floor: what reading the bytes
// costs); with pictures on, the library decoding beside ffmpeg decoding
// ("-f null -" without "-c copy"). CPU is the sum over every thread of the
// process, read from /proc/PID/task/*/schedstat over the same window after a
// warm-up; the simulator runs in a process of its own, so its encoding is in
// no figure. The receivers take turns round by round and the figures are
// summed over the rounds.

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ipcamx/media_records.h"
#include "ipcamx/rtsp_client.h"
#include "rtsp_signalling.h"
#include "simulator_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// CPU of every thread of a process, in seconds.
double ProcessCpu(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return 0;
  unsigned long long total = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::string path = tasks + "/" + entry->d_name + "/schedstat";
    if (FILE* f = std::fopen(path.c_str(), "r")) {
      unsigned long long ns = 0;
      if (std::fscanf(f, "%llu", &ns) == 1) total += ns;
      std::fclose(f);
    }
  }
  closedir(dir);
  return static_cast<double>(total) / 1e9;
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
  int32_t OnPicture(void*, intptr_t) override {
    pictures.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  int32_t Reserved4(void*, intptr_t) override { return 0; }
  int32_t OnAudio(void*, intptr_t) override { return 0; }
  int32_t Reserved6(void*, intptr_t) override { return 0; }
  int32_t Reserved7(void*, intptr_t) override { return 0; }
  int32_t OnStatus(void*, intptr_t) override { return 0; }
  int32_t OnExtendData(int32_t, void*, intptr_t) override { return 0; }

  std::atomic<uint64_t> frames{0};
  std::atomic<uint64_t> pictures{0};
  std::atomic<uint64_t> bytes{0};
};

// After the warm-up every receiver has its first key frame and its decoder
// (if any) running; neither figure holds start-up.
constexpr auto kWarmUp = std::chrono::seconds(2);

struct Run {
  double cpu = 0;
  uint64_t frames = 0;
  uint64_t pictures = 0;
  bool ok = true;
};

struct Library {
  void* handle = nullptr;
  CreateGSRFunc create = nullptr;
  ReleaseGSRFunc release = nullptr;
};

bool OpenLibrary(Library& library) {
  library.handle = dlopen(BENCH_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library.handle == nullptr) return false;
  library.create = reinterpret_cast<CreateGSRFunc>(dlsym(library.handle, "CreateGSR"));
  library.release = reinterpret_cast<ReleaseGSRFunc>(dlsym(library.handle, "ReleaseGSR"));
  if (library.create == nullptr || library.release == nullptr) return false;
  // GStreamer's start-up (plug-in registry) is not part of receiving.
  CountingCallback warmup;
  IRtspClient* client = library.create();
  client->Start("rtsp://127.0.0.1:9/warmup", "", "", 1, 0, 0, &warmup, 1);
  library.release(client);
  return true;
}

void RunLibrary(const Library& library, const std::vector<std::string>& urls, bool pictures,
                int seconds, Run& run) {
  std::vector<CountingCallback> callbacks(urls.size());
  std::vector<IRtspClient*> clients;
  for (size_t i = 0; i < urls.size(); ++i) {
    IRtspClient* client = library.create();
    uint8_t one = 1;
    client->SetOption(ipcamx::kRtspOptionEnable, &one);
    if (pictures) client->PictureOn();
    client->Start(urls[i].c_str(), "admin", "admin", 1, 0, 0, &callbacks[i], 10);
    clients.push_back(client);
  }
  std::this_thread::sleep_for(kWarmUp);
  uint64_t framesBefore = 0, picturesBefore = 0;
  for (const CountingCallback& c : callbacks) {
    framesBefore += c.frames.load();
    picturesBefore += c.pictures.load();
  }
  const double before = ProcessCpu(getpid());
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  run.cpu += ProcessCpu(getpid()) - before;
  uint64_t frames = 0, pictureCount = 0;
  for (const CountingCallback& c : callbacks) {
    frames += c.frames.load();
    pictureCount += c.pictures.load();
  }
  run.frames += frames - framesBefore;
  run.pictures += pictureCount - picturesBefore;
  for (IRtspClient* client : clients) library.release(client);
  if (frames == framesBefore || (pictures && pictureCount == picturesBefore)) run.ok = false;
}

using Args = std::vector<std::string>;

Args FfmpegCopy(const std::string& url) {
  return {"ffmpeg", "-nostdin", "-loglevel", "error", "-rtsp_transport", "tcp", "-i", url, "-c",
          "copy",   "-f",       "null",      "-"};
}

Args FfmpegDecode(const std::string& url) {
  return {"ffmpeg", "-nostdin", "-loglevel", "error", "-rtsp_transport", "tcp", "-i", url,
          "-an",    "-f",       "null",      "-"};
}

pid_t Spawn(const Args& args) {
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
  return pid;
}

// The processes of one receiver, measured like the library.
void RunProcesses(const std::vector<Args>& commands, int seconds, Run& run) {
  std::vector<pid_t> children;
  for (const Args& args : commands) {
    const pid_t pid = Spawn(args);
    if (pid < 0) {
      run.ok = false;
      return;
    }
    children.push_back(pid);
  }
  std::this_thread::sleep_for(kWarmUp);
  double before = 0;
  for (pid_t pid : children) before += ProcessCpu(pid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  double after = 0;
  for (pid_t pid : children) after += ProcessCpu(pid);
  run.cpu += after - before;
  for (pid_t pid : children) kill(pid, SIGINT);
  for (pid_t pid : children) {
    int status = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) run.ok = false;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) run.ok = false;  // a bare reader failed
  }
}

// The floor: one process that plays every address over TCP and only counts
// the interleaved frames it reads, on one thread.
volatile sig_atomic_t gStop = 0;

int BareReader(const std::vector<std::string>& urls) {
  signal(SIGINT, [](int) { gStop = 1; });
  std::vector<std::unique_ptr<norrtsp::RtspSignalling>> sessions;
  std::vector<pollfd> fds;
  for (const std::string& url : urls) {
    auto s = std::make_unique<norrtsp::RtspSignalling>(url, "", "", true, 5000);
    if (s->Run() != norrtsp::RtspSignalling::Outcome::kPlaying) return 3;
    fds.push_back({s->controlSocket(), POLLIN, 0});
    sessions.push_back(std::move(s));
  }
  std::vector<size_t> skip(urls.size(), 0);  // bytes left of the frame being read
  std::vector<uint8_t> buffer(64 * 1024);
  uint64_t packets = 0;
  while (!gStop) {
    if (poll(fds.data(), fds.size(), 200) <= 0) continue;
    for (size_t i = 0; i < fds.size(); ++i) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      const ssize_t n = recv(fds[i].fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n <= 0) continue;
      size_t at = 0;
      while (at < static_cast<size_t>(n)) {
        if (skip[i] > 0) {
          const size_t step = std::min(skip[i], static_cast<size_t>(n) - at);
          skip[i] -= step;
          at += step;
          continue;
        }
        // Frame headers are assumed whole in one read: this is a floor, not a client.
        if (buffer[at] != '$' || at + 4 > static_cast<size_t>(n)) {
          ++at;
          continue;
        }
        ++packets;
        skip[i] = static_cast<size_t>(buffer[at + 2]) << 8 | buffer[at + 3];
        at += 4;
      }
    }
  }
  return packets > 0 ? 0 : 3;
}

double Ratio(double a, double b) {
  return b > 0 ? a / b : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--bare-reader") == 0) {
    return BareReader(std::vector<std::string>(argv + 2, argv + argc));
  }
  // Seconds measured per figure and round: the argument, else
  // AURELCAST_BENCH_SECONDS, else 5; rounds: AURELCAST_BENCH_ROUNDS, else 2,
  // so that a change of the machine's load falls on every receiver alike.
  const char* given = argc > 1 ? argv[1] : std::getenv("AURELCAST_BENCH_SECONDS");
  const int seconds = given != nullptr ? std::clamp(std::atoi(given), 1, 60) : 5;
  const char* roundsGiven = std::getenv("AURELCAST_BENCH_ROUNDS");
  const int rounds = roundsGiven != nullptr ? std::clamp(std::atoi(roundsGiven), 1, 8) : 2;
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
  Library library;
  if (!OpenLibrary(library)) {
    std::fprintf(stderr, "rtsp_receive_bench: %s cannot be loaded\n", BENCH_LIBRARY);
    return 1;
  }
  const std::string base = "rtsp://admin:admin@127.0.0.1:" + std::to_string(simulator.RtspPort());
  const std::string self = argv[0];
  int status = 0;
  for (int n : {1, 16}) {
    // One stream per channel and stream kind, main and sub, as far as they go.
    std::vector<std::string> urls;
    for (int i = 0; i < n; ++i) {
      char path[32];
      std::snprintf(path, sizeof path, "/ch%02d/%d", i / 2 + 1, n == 1 ? 0 : i % 2);
      urls.push_back(base + path);
    }
    std::vector<Args> copy, decode;
    for (const std::string& url : urls) {
      copy.push_back(FfmpegCopy(url));
      decode.push_back(FfmpegDecode(url));
    }
    Args bare = {self, "--bare-reader"};
    bare.insert(bare.end(), urls.begin(), urls.end());

    Run frames, pictures, ffCopy, ffDecode, floor;
    for (int round = 0; round < rounds; ++round) {
      RunLibrary(library, urls, false, seconds, frames);
      RunProcesses(copy, seconds, ffCopy);
      RunProcesses({bare}, seconds, floor);
      RunLibrary(library, urls, true, seconds, pictures);
      RunProcesses(decode, seconds, ffDecode);
    }
    const int window = seconds * rounds;
    const char* s = n == 1 ? "" : "s";
    const double ms = 1000.0;  // figures in CPU milliseconds
    std::printf(
        "receive %2d stream%s for %d s: NorRTSP_Client %.1f ms CPU (%llu frames), ffmpeg -c copy "
        "%.1f ms, ratio %.2f (target <= 0.80); bare packet counter %.1f ms, ratio %.2f\n",
        n, n == 1 ? " " : "s", window, frames.cpu * ms,
        static_cast<unsigned long long>(frames.frames), ffCopy.cpu * ms,
        Ratio(frames.cpu, ffCopy.cpu), floor.cpu * ms, Ratio(floor.cpu, ffCopy.cpu));
    std::printf(
        "pictures %2d stream%s for %d s: NorRTSP_Client %.1f ms CPU (%llu pictures), ffmpeg "
        "decoding %.1f ms, ratio %.2f%s\n",
        n, n == 1 ? " " : "s", window, pictures.cpu * ms,
        static_cast<unsigned long long>(pictures.pictures), ffDecode.cpu * ms,
        Ratio(pictures.cpu, ffDecode.cpu), n == 1 ? " (target <= 1.00)" : "");
    std::printf(
        "bench-row\tframes: RTSP receive CPU, %d stream%s\t%.1f ms\t%.1f ms (ffmpeg -c "
        "copy)\t%.2fx\t<= 0.8x\n",
        n, s, frames.cpu * ms, ffCopy.cpu * ms, Ratio(frames.cpu, ffCopy.cpu));
    std::printf(
        "bench-row\tframes: bare packet counter (floor), %d stream%s\t%.1f ms\t%.1f ms (ffmpeg -c "
        "copy)\t%.2fx\t(floor)\n",
        n, s, floor.cpu * ms, ffCopy.cpu * ms, Ratio(floor.cpu, ffCopy.cpu));
    std::printf(
        "bench-row\tpictures: RTSP receive and decode CPU, %d stream%s\t%.1f ms\t%.1f ms (ffmpeg "
        "decoding)\t%.2fx\t%s\n",
        n, s, pictures.cpu * ms, ffDecode.cpu * ms, Ratio(pictures.cpu, ffDecode.cpu),
        n == 1 ? "<= 1.0x" : "(shown)");
    std::fflush(stdout);
    for (const Run* r : {&frames, &pictures, &ffCopy, &ffDecode, &floor}) {
      if (!r->ok) status = 1;
    }
    if (status != 0) {
      std::fprintf(stderr,
                   "rtsp_receive_bench: a receiver failed (no frames or pictures, ffmpeg missing, "
                   "or the bare reader could not play)\n");
    }
  }
  simulator.Stop();
  return status;
}
