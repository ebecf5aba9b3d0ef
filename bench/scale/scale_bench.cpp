// Scale: N connections over up to 64 simulated recorders from one host
// process (the 32-bit host in scripts/bench): time until all are connected,
// address space, resident memory, threads, and CPU while idle with events
// running, each idle figure against libcurl alone making the same passes'
// requests. The simulator runs as its own program, so that only the host's
// costs are counted; so does the process that makes the events.
#include <curl/curl.h>
#include <json/json.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "curl_post.h"
#include "host_callbacks.h"
#include "plugin_loader.h"
#include "sim_control.h"

namespace {

constexpr uint32_t kConnectWaitMs = 60000;
constexpr int kPerRecorder = 16;  // CH1..CH8, main and sub stream

using bench::Clock;
using bench::kPassword;
using bench::kUser;
using bench::SameHeaderName;

struct Settings {
  std::string sim;
  std::string modelsDir;
  int connections = 1024;
  int idleSeconds = 10;      // one held event poll of the simulator
  int eventPeriodMs = 1000;  // 0: no events
  bool growthOnly = false;
};

bool ParseArgs(int argc, char** argv, Settings& s) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--sim" && more) {
      s.sim = argv[++i];
    } else if (a == "--models-dir" && more) {
      s.modelsDir = argv[++i];
    } else if (a == "--connections" && more) {
      s.connections = std::clamp(std::atoi(argv[++i]), 1, 64 * kPerRecorder);
    } else if (a == "--idle-seconds" && more) {
      s.idleSeconds = std::clamp(std::atoi(argv[++i]), 1, 600);
    } else if (a == "--event-period-ms" && more) {
      s.eventPeriodMs = std::clamp(std::atoi(argv[++i]), 0, 600000);
    } else if (a == "--full") {
      s.idleSeconds = 60;
    } else if (a == "--growth-only") {
      s.growthOnly = true;
    } else {
      return false;
    }
  }
  return !s.sim.empty();
}

// The simulator program with its recorders; stopped with the object.
class Simulator {
 public:
  ~Simulator() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ != nullptr) std::fclose(out_);
  }

  bool Start(const Settings& s, int recorders) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      dup2(pipeFds[1], STDOUT_FILENO);
      close(pipeFds[0]);
      close(pipeFds[1]);
      const std::string count = std::to_string(recorders);
      std::vector<const char*> args = {s.sim.c_str(), "--count", count.c_str(),     "--user", kUser,
                                       "--password",  kPassword, "--session-limit", "64"};
      if (!s.modelsDir.empty()) {
        args.push_back("--models-dir");
        args.push_back(s.modelsDir.c_str());
      }
      args.push_back(nullptr);
      execv(s.sim.c_str(), const_cast<char* const*>(args.data()));
      _exit(127);
    }
    close(pipeFds[1]);
    out_ = fdopen(pipeFds[0], "r");
    char line[512];
    while (static_cast<int>(ports_.size()) < recorders && out_ != nullptr &&
           std::fgets(line, sizeof(line), out_) != nullptr) {
      const char* http = std::strstr(line, "http=127.0.0.1:");
      if (http != nullptr) ports_.push_back(static_cast<uint16_t>(std::atoi(http + 15)));
    }
    return static_cast<int>(ports_.size()) == recorders;
  }

  const std::vector<uint16_t>& Ports() const { return ports_; }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  std::vector<uint16_t> ports_;
};

// A child process that switches motion on CH1 of every recorder once a period.
class EventMaker {
 public:
  ~EventMaker() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Forks before the plug-in is loaded: a fork of the loaded host would
  // make every page the plug-in writes afterwards a copy-on-write fault,
  // counted as the plug-in's CPU. The child waits for Start.
  void Prepare(const std::vector<uint16_t>& ports, int periodMs) {
    if (periodMs == 0) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ != 0) {
      close(fds[0]);
      go_ = fds[1];
      return;
    }
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(fds[1]);
    char byte = 0;
    if (read(fds[0], &byte, 1) != 1) _exit(0);
    bool motion = false;
    for (;;) {
      motion = !motion;
      const std::string body =
          std::string("{\"channel\":\"CH1\",\"motion\":") + (motion ? "true" : "false") + "}";
      for (const uint16_t port : ports) PostSimControl(port, "/sim/channel", body);
      std::this_thread::sleep_for(std::chrono::milliseconds(periodMs));
    }
  }

  void Start() {
    if (go_ < 0) return;
    const char byte = 1;
    if (write(go_, &byte, 1) != 1)
      std::fprintf(stderr, "scale_bench: the event maker did not start\n");
    close(go_);
    go_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
};

// One request as the recorder logged it, ready to be sent again by libcurl.
struct Replayed {
  std::string path;
  std::string body;
  std::vector<std::string> headers;
  std::string agent;
};

// An event pass's two requests: the heartbeat, then the poll.
struct Pass {
  uint16_t port = 0;
  Replayed heartbeat;
  Replayed poll;
};

Replayed FromLog(const Json::Value& r) {
  Replayed out;
  out.path = r["path"].asString();
  out.body = r["body"].asString();
  for (const Json::Value& h : r["headers"]) {
    const std::string name = h[0].asString();
    const std::string value = h[1].asString();
    // libcurl writes these itself, as it does for the plug-in.
    if (SameHeaderName(name, "Host") || SameHeaderName(name, "Content-Length") ||
        SameHeaderName(name, "Authorization") || SameHeaderName(name, "Connection")) {
      continue;
    }
    if (SameHeaderName(name, "User-Agent")) {
      out.agent = value;
      continue;
    }
    out.headers.push_back(name + (value.empty() ? ";" : ": " + value));
  }
  return out;
}

// The passes every recorder logged since its log was cleared: one for each
// answered poll, with the heartbeat the same thread sent (a poll is logged
// when its hold ends, so the heartbeat before it may predate the window;
// every heartbeat of a recorder's thread is the same request).
std::vector<Pass> LoggedPasses(const std::vector<uint16_t>& ports) {
  std::vector<Pass> passes;
  for (const uint16_t port : ports) {
    Json::Value log;
    std::istringstream text(GetSimControl(port, "/sim/log"));
    Json::CharReaderBuilder reader;
    std::string errors;
    if (!Json::parseFromStream(reader, text, &log, &errors)) continue;
    std::optional<Replayed> heartbeat;
    std::vector<Replayed> polls;
    for (const Json::Value& r : log["requests"]) {
      if (r["status"].asInt() != 200) continue;
      const std::string path = r["path"].asString();
      if (path == "/API/Login/Heartbeat") heartbeat = FromLog(r);
      if (path == "/API/Event/Check") polls.push_back(FromLog(r));
    }
    if (!heartbeat) continue;
    for (Replayed& poll : polls) passes.push_back(Pass{port, *heartbeat, std::move(poll)});
  }
  return passes;
}

void ClearLogs(const std::vector<uint16_t>& ports) {
  for (const uint16_t port : ports) SimControl(port, "DELETE", "/sim/log", "", nullptr);
}

struct ReplayJob {
  std::vector<const Pass*> passes;  // of one recorder
  double cpuSeconds = 0;
  bool ok = false;
};

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

bool Send(uint16_t port, const Replayed& r) {
  bench::CurlAnswer answer;
  return bench::CurlPost(port, r.path, r.body, r.headers, r.agent, answer) && answer.status == 200;
}

void* ReplayPasses(void* arg) {
  auto& job = *static_cast<ReplayJob*>(arg);
  // A heartbeat first, not counted: an event thread has long been running
  // when its passes are measured (its memory arena, libcurl's first use).
  job.ok = Send(job.passes.front()->port, job.passes.front()->heartbeat);
  const double cpu0 = ThreadCpuSeconds();
  for (const Pass* pass : job.passes) {
    job.ok = job.ok && Send(pass->port, pass->heartbeat) && Send(pass->port, pass->poll);
  }
  job.cpuSeconds = ThreadCpuSeconds() - cpu0;
  return nullptr;
}

// The CPU libcurl alone spends on the same passes' requests, a thread per
// recorder as the plug-in's event threads make them (the polls are held as
// the plug-in's were): the sum of those threads' CPU, so that the plug-in's
// own passes running meanwhile are not counted. Negative when a request
// failed.
double ReplayCpuSeconds(const std::vector<Pass>& passes) {
  std::vector<ReplayJob> jobs;
  for (const Pass& pass : passes) {
    if (jobs.empty() || jobs.back().passes.front()->port != pass.port) jobs.emplace_back();
    jobs.back().passes.push_back(&pass);
  }
  std::vector<pthread_t> threads;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);  // the 32-bit host's address space
  for (ReplayJob& job : jobs) {
    pthread_t t;
    if (pthread_create(&t, &attr, &ReplayPasses, &job) == 0) threads.push_back(t);
  }
  pthread_attr_destroy(&attr);
  for (const pthread_t t : threads) pthread_join(t, nullptr);
  if (threads.size() != jobs.size()) return -1;
  double cpu = 0;
  for (const ReplayJob& job : jobs) {
    if (!job.ok) return -1;
    cpu += job.cpuSeconds;
  }
  return cpu;
}

struct Connection {
  std::string token;
  ProbeConnCallback callback;
  int32_t index = -1;
};

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!ParseArgs(argc, argv, settings)) {
    std::fprintf(stderr,
                 "usage: scale_bench --sim RECORDER_SIM [--models-dir DIR] [--connections N] "
                 "[--idle-seconds S | --full] [--event-period-ms MS] [--growth-only]\n");
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const int n = settings.connections;
  const int recorders = std::min(64, n);
  // The simulator and the event maker are started before the plug-in is
  // loaded, so that they carry none of its memory.
  Simulator simulator;
  if (!simulator.Start(settings, recorders)) {
    std::fprintf(stderr, "scale_bench: the simulator did not start\n");
    return 1;
  }
  EventMaker events;
  events.Prepare(simulator.Ports(), settings.eventPeriodMs);
  bench::UsePrivateAppData();

  PluginLoader plugin;
  if (!bench::LoadPlugin(plugin, "scale_bench")) return 1;
  const bench::ProcessFigures before = bench::ReadProcessFigures();

  // Connection i goes to recorder i mod recorders, so every recorder gets
  // its share before any gets a second one.
  std::vector<std::unique_ptr<Connection>> connections;
  for (int i = 0; i < n; ++i) {
    auto c = std::make_unique<Connection>();
    const int slot = i / recorders;
    c->token = "CH" + std::to_string(slot / 2 + 1) + "_" + std::to_string(slot % 2);
    connections.push_back(std::move(c));
  }
  const auto start = Clock::now();
  for (int i = 0; i < n; ++i) {
    Connection& c = *connections[static_cast<size_t>(i)];
    IPCamXConnInfo info = bench::MakeConnInfo(simulator.Ports()[static_cast<size_t>(i % recorders)],
                                              c.token, kUser, kPassword);
    c.index = plugin.connect(&info, &c.callback, nullptr);
  }
  int failed = 0;
  for (auto& c : connections) {
    const auto outcome = c->callback.Wait(kConnectWaitMs);
    if (c->index < 0 || !outcome || outcome->result != 0) ++failed;
  }
  const double connectS = std::chrono::duration<double>(Clock::now() - start).count();
  if (failed != 0) {
    std::fprintf(stderr, "scale_bench: %d of %d connections failed\n", failed, n);
    return 1;
  }

  // Idle: every connection up, each event thread in its held poll; first
  // with a quiet recorder, then with changes arriving.
  // The recorders' logs of each window give the passes made in it, which
  // libcurl makes again afterwards.
  struct Window {
    double msPerS = 0;
    double seconds = 0;
    std::vector<Pass> passes;
    double floorMsPerS = -1;  // libcurl alone; below zero when its requests failed
  };
  const auto idleCpu = [&] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ClearLogs(simulator.Ports());
    Window w;
    const double cpu0 = bench::ProcessCpuSeconds();
    const auto idle0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(settings.idleSeconds));
    const double cpu = bench::ProcessCpuSeconds() - cpu0;
    w.seconds = std::chrono::duration<double>(Clock::now() - idle0).count();
    w.msPerS = cpu * 1000.0 / w.seconds;
    w.passes = LoggedPasses(simulator.Ports());
    // The floor, measured before anything else changes at the recorders.
    const double replayCpu =
        w.passes.empty() || settings.growthOnly ? -1 : ReplayCpuSeconds(w.passes);
    if (replayCpu >= 0) w.floorMsPerS = replayCpu * 1000.0 / w.seconds;
    return w;
  };
  const Window quiet = idleCpu();
  events.Start();
  const Window busy = settings.eventPeriodMs == 0 ? quiet : idleCpu();
  const double quietMsPerS = quiet.msPerS;
  const double cpuMsPerS = busy.msPerS;
  const bench::ProcessFigures after = bench::ReadProcessFigures();

  std::printf(
      "scale: %d connections over %d recorders in %.2f s; %.0f MiB address space, %.1f MiB "
      "resident, %d threads (before: %.0f MiB, %.1f MiB, %d); idle CPU %.2f ms/s quiet, %.2f ms/s "
      "with events, over %d s each\n",
      n, recorders, connectS, after.addressMiB, after.residentMiB, after.threads, before.addressMiB,
      before.residentMiB, before.threads, quietMsPerS, cpuMsPerS, settings.idleSeconds);
  bench::Growth("time to all connected (ms)", n, connectS * 1000.0);
  bench::Growth("address space (MiB)", n, after.addressMiB);
  bench::Growth("resident (MiB)", n, after.residentMiB);
  bench::Growth("threads", n, after.threads);
  bench::Growth("idle CPU, quiet (ms/s)", n, quietMsPerS);
  bench::Growth("idle CPU with events (ms/s)", n, cpuMsPerS);
  if (!settings.growthOnly) {
    const std::string where = std::to_string(n) + " conn. / " + std::to_string(recorders) +
                              " rec., " + std::to_string(sizeof(void*) * 8) + "-bit host";
    bench::Row("scale: time to all connected, " + where, bench::Fixed(connectS, 2, "s"), "-", -1,
               "-");
    bench::Row("scale: address space", bench::Fixed(after.addressMiB, 0, "MiB"), "512 MiB budget",
               after.addressMiB / 512.0, "<= 1.00x");
    bench::Row("scale: resident memory", bench::Fixed(after.residentMiB, 1, "MiB"),
               bench::Fixed(before.residentMiB, 1, "MiB unconnected"), -1, "buffers used");
    const int structural = n + recorders + before.threads;
    bench::Row("scale: threads", std::to_string(after.threads),
               std::to_string(structural) + " (1/conn. + 1/rec.)",
               static_cast<double>(after.threads) / structural, "-");
    // The floor: libcurl alone making the window's passes' requests.
    const auto idleRow = [&](const std::string& figure, const Window& w, const char* target) {
      if (w.floorMsPerS <= 0) {
        std::fprintf(stderr, "scale_bench: the libcurl passes failed (%zu logged)\n",
                     w.passes.size());
        bench::Row(figure, bench::Fixed(w.msPerS, 2, "ms/s"), "libcurl passes failed", -1, target);
        return;
      }
      std::printf("%s: %zu passes, libcurl %.1f us per request\n", figure.c_str(), w.passes.size(),
                  w.floorMsPerS * w.seconds * 1e3 / (2.0 * static_cast<double>(w.passes.size())));
      bench::Row(figure, bench::Fixed(w.msPerS, 2, "ms/s"),
                 bench::Fixed(w.floorMsPerS, 2, "ms/s") + " (libcurl, " +
                     std::to_string(w.passes.size()) + " passes)",
                 w.msPerS / w.floorMsPerS, target);
    };
    idleRow("scale: idle CPU, " + std::to_string(settings.idleSeconds) + " s, no changes", quiet,
            "<= 1.3x");
    if (settings.eventPeriodMs != 0) {
      idleRow("scale: idle CPU, " + std::to_string(settings.idleSeconds) +
                  " s, a change per rec. every " + std::to_string(settings.eventPeriodMs) + " ms",
              busy, "-");
    }
  }

  // Disconnects in parallel, as a host closing down would; its time is
  // shown but is no figure.
  const auto stop0 = Clock::now();
  std::vector<std::thread> closers;
  constexpr size_t kClosers = 16;
  for (size_t t = 0; t < kClosers; ++t) {
    closers.emplace_back([&, t] {
      for (size_t i = t; i < connections.size(); i += kClosers) {
        if (connections[i]->index >= 0) plugin.disconnect(connections[i]->index);
      }
    });
  }
  for (std::thread& t : closers) t.join();
  std::printf("scale: all disconnected in %.2f s\n",
              std::chrono::duration<double>(Clock::now() - stop0).count());
  std::fflush(stdout);
  return 0;
}
