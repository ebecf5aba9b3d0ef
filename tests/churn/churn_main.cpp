// Connection churn: many connect/disconnect cycles over several simulated
// recorders, a fixed number of connections in flight, events running all the
// while. Checks that nothing is left behind: every cycle ended, every login
// logged out on the recorders, the thread count back to its start, resident
// memory flat after warm-up. The sanitizer builds add the leak check at exit
// and the race reports. The simulator is a child process, so that only the
// plug-in and this host run under this build's sanitizer.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "churn_host.h"
#include "event_maker.h"
#include "plugin_loader.h"
#include "sim_control.h"
#include "simulator_process.h"

namespace {

using Clock = std::chrono::steady_clock;

// A start error whose text contains "not found" ends the run with this code; 0 is a pass, 1 a
// failed check or start, 2 a bad command line.
constexpr int kSkipped = 77;  // ctest: the simulator is not built here
const char kUser[] = "admin";
const char kPassword[] = "churn";
constexpr int kPerRecorder = 16;  // CH1..CH8, main and sub stream
// Host objects kept after their disconnect, so late calls are counted.
constexpr size_t kQuarantine = 256;
// Upper bound only: the wait after the run ends as soon as the thread count is back to its
// starting value.
constexpr auto kThreadsSettle = std::chrono::seconds(30);

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // their allocators keep freed memory a while
#else
constexpr bool kSanitized = false;
#endif

// One run's configuration. The two paths default to values set by the build, and ParseArgs
// overwrites whatever the command line names.
struct Settings {
  std::string plugin = AURELCAST_PLUGIN;
  std::string sim = AURELCAST_CHURN_SIMULATOR;
  uint64_t cycles = 300;
  int recorders = 16;
  int inFlight = 32;
  uint32_t eventPeriodMs = 5;
  uint64_t warmup = 0;  // 0: a fifth of the cycles, at most 1000
  double rssSlackMiB = 8;
  bool benchRows = false;
  std::optional<churn::Ending> only;  // every cycle ends this way
};

// Returns false for an unknown option, for a value option that stands last without its value, and
// for an ending name that EndingNamed does not know. Text that is not a number parses as 0 and is
// then raised to the lower bound where there is one, so "--recorders x" gives 1.
bool ParseArgs(int argc, char** argv, Settings& s) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--cycles" && more) {
      s.cycles = std::max<uint64_t>(1, std::strtoull(argv[++i], nullptr, 10));
    } else if (a == "--recorders" && more) {
      s.recorders = std::clamp(std::atoi(argv[++i]), 1, 64);
    } else if (a == "--in-flight" && more) {
      s.inFlight = std::clamp(std::atoi(argv[++i]), 1, 1024);
    } else if (a == "--event-period-ms" && more) {
      s.eventPeriodMs = static_cast<uint32_t>(std::clamp(std::atoi(argv[++i]), 1, 10000));
    } else if (a == "--warmup" && more) {
      s.warmup = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--rss-slack-mib" && more) {
      s.rssSlackMiB = std::atof(argv[++i]);
    } else if (a == "--sim" && more) {
      s.sim = argv[++i];
    } else if (a == "--plugin" && more) {
      s.plugin = argv[++i];
    } else if (a == "--only" && more) {
      s.only = churn::EndingNamed(argv[++i]);
      if (!s.only) return false;
    } else if (a == "--bench-rows") {
      s.benchRows = true;
    } else {
      return false;
    }
  }
  // The default warm-up depends on the cycle count, so it is worked out after all options are
  // read: 300 cycles give 60, 10000 give 1000 because of the cap.
  if (s.warmup == 0) s.warmup = std::min<uint64_t>(s.cycles / 5, 1000);
  // The first memory sample is taken when the finished count equals the warm-up exactly, so a
  // warm-up longer than the run would never be sampled.
  s.warmup = std::min(s.warmup, s.cycles);
  return true;
}

// Live sessions of one recorder, or -1 when the simulator did not answer.
int LiveSessions(uint16_t port) {
  std::string answer;
  if (SimControl(port, "GET", "/sim/sessions", "", &answer) != 200) return -1;
  // {"live":["token",...]}: tokens carry no quotes.
  const size_t open = answer.find('[');
  // Without a '[' the start is npos and this search finds nothing either; both results are checked
  // before they are used as offsets.
  const size_t close = answer.find(']', open);
  if (open == std::string::npos || close == std::string::npos) return -1;
  // Each token brings two quotes, so half the quotes between the brackets is the session count:
  // ["a","b"] has four and gives 2, an empty list gives 0.
  return static_cast<int>(std::count(answer.begin() + static_cast<std::ptrdiff_t>(open),
                                     answer.begin() + static_cast<std::ptrdiff_t>(close), '"') /
                          2);
}

// Keeps the last host objects alive for a while after their cycle.
class Quarantine {
 public:
  // Called from all host threads at once. The 257th object pushes out the oldest, so an object
  // outlives its own cycle by 256 later ones, or until Clear.
  void Keep(std::unique_ptr<churn::HostConnection> host) {
    // Declared before the guard so that it is destroyed after it: the evicted host's destructor
    // runs with the lock already released and does not hold up the other threads.
    std::unique_ptr<churn::HostConnection> evicted;
    std::lock_guard<std::mutex> guard(lock_);
    kept_.push_back(std::move(host));
    if (kept_.size() > kQuarantine) {
      evicted = std::move(kept_.front());
      kept_.pop_front();
    }
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    kept_.clear();
  }

 private:
  std::mutex lock_;
  std::deque<std::unique_ptr<churn::HostConnection>> kept_;
};

// One pass condition of the run; the text is what gets printed when it does not hold.
struct Check {
  std::string what;
  bool ok;
};

}  // namespace

// Starts the simulator, loads the plug-in, takes the thread baseline, runs the cycles on host
// threads while this thread watches sessions and threads, then waits for things to settle and
// judges the figures. The order matters: each figure is read at the point where the activity it
// must exclude has not begun or has ended.
int main(int argc, char** argv) {
  Settings s;
  if (!ParseArgs(argc, argv, s)) {
    std::fprintf(stderr,
                 "usage: churn_test [--cycles N] [--recorders N] [--in-flight N] "
                 "[--event-period-ms MS] [--warmup N] [--rss-slack-mib MIB] [--sim RECORDER_SIM] "
                 "[--plugin PATH] [--only after-events|during-connect|in-connection-callback|"
                 "in-status-record] [--bench-rows]\n");
    return 2;
  }

  // The simulator starts before the plug-in is loaded, so it carries none of
  // its memory or threads.
  SimulatorProcess simulator;
  SimulatorProcess::Settings simSettings;
  simSettings.program = s.sim;
  simSettings.user = kUser;
  simSettings.password = kPassword;
  simSettings.count = s.recorders;
  std::string error;
  if (!simulator.Start(simSettings, error)) {
    std::fprintf(stderr, "churn: %s\n", error.c_str());
    // The choice between skipped and failed hangs on the wording of the error, so a change to that
    // message in SimulatorProcess changes the test's result.
    return error.find("not found") != std::string::npos ? kSkipped : 1;
  }
  const std::vector<uint16_t> ports = simulator.HttpPorts();
  bench::UsePrivateAppData();

  PluginLoader plugin;
  if (!plugin.Load(s.plugin, error)) {
    std::fprintf(stderr, "churn: %s\n", error.c_str());
    return 1;
  }
  // Taken after the load and before the event and host threads exist, so threads started by
  // loading belong to the baseline. The final check asks for exactly this number.
  const int threadsBefore = bench::ReadProcessFigures().threads;

  churn::Tally tally;
  // Host objects hold references to the plug-in loader and the tally. Declared after both, the
  // quarantine is destroyed before them.
  Quarantine quarantine;
  // Hands out cycle numbers, while the counter below counts finished cycles; the gap between them
  // is the work in flight.
  std::atomic<uint64_t> next{0};
  std::atomic<uint64_t> done{0};
  // Guards the three memory figures while host threads run. After the join they are read without
  // it.
  std::mutex figuresLock;
  double rssFirst = 0;
  double rssLast = 0;
  double rssPeak = 0;
  // The closing sample is taken while the last cycles are still in flight, so it compares with the
  // warm-up sample under a similar load: 300 cycles with 32 in flight sample at 268. A run with no
  // more cycles than threads samples at its last cycle.
  const uint64_t lastSample = s.cycles > static_cast<uint64_t>(s.inFlight)
                                  ? s.cycles - static_cast<uint64_t>(s.inFlight)
                                  : s.cycles;
  // At least 1, since a run of fewer than 10 cycles would otherwise divide by zero in the
  // remainder below.
  const uint64_t progressStep = std::max<uint64_t>(s.cycles / 10, 1);

  const auto start = Clock::now();
  auto events = std::make_unique<churn::EventMaker>(ports, s.eventPeriodMs);
  // Body of every host thread. It takes cycle numbers until they run out and runs one cycle at a
  // time, so the number of threads is the limit on connections in flight.
  const auto cycleLoop = [&] {
    for (;;) {
      // The atomic increment gives each cycle to exactly one thread. At the end each thread draws
      // one number past the last and leaves.
      const uint64_t cycle = next++;
      if (cycle >= s.cycles) return;
      // Every recorder gets its share before any gets a second connection;
      // each walks through its channels and both streams.
      const uint64_t recorder = cycle % ports.size();
      // With 16 recorders, cycle 37 goes to recorder index 5 with slot 37 / 16 = 2, which becomes
      // CH2_0; slot 3 would be CH2_1. After 16 rounds the slots start over.
      const uint64_t slot = cycle / ports.size() % kPerRecorder;
      churn::Target target{ports[recorder],
                           "CH" + std::to_string(slot / 2 + 1) + "_" + std::to_string(slot % 2),
                           kUser, kPassword};
      // The ending and the jitter depend on the cycle number alone, so a rerun gives each cycle
      // the same ones. The jitter stays below 20000: cycle 1 gets 7919, cycle 3 gets 23757 - 20000
      // = 3757.
      auto host = std::make_unique<churn::HostConnection>(
          plugin, tally, std::move(target), s.only.value_or(churn::EndingOf(cycle)),
          static_cast<uint32_t>(cycle * 7919 % 20000));
      host->Run();
      // Handed over rather than destroyed here, because the plug-in could still call into the
      // object after Run has returned.
      quarantine.Keep(std::move(host));
      ++tally.cycles;

      // Each thread sees a different finished count, so exactly one thread takes the sample for
      // each milestone. Two milestones can still be handled at the same time, hence the lock
      // around the figures.
      const uint64_t finished = ++done;
      if (finished == s.warmup || finished == lastSample || finished % progressStep == 0) {
        const double rss = bench::ReadProcessFigures().residentMiB;
        std::lock_guard<std::mutex> guard(figuresLock);
        if (finished == s.warmup) rssFirst = rss;
        if (finished == lastSample) rssLast = rss;
        // The peak covers only the sampled moments from the warm-up on, so a short spike between
        // two samples does not show.
        if (finished >= s.warmup) rssPeak = std::max(rssPeak, rss);
        if (finished % progressStep == 0) {
          std::printf("churn: %llu/%llu cycles, %.1f s, %.1f MiB resident, %d threads\n",
                      static_cast<unsigned long long>(finished),
                      static_cast<unsigned long long>(s.cycles),
                      std::chrono::duration<double>(Clock::now() - start).count(), rss,
                      bench::ReadProcessFigures().threads);
          std::fflush(stdout);
        }
      }
    }
  };
  std::vector<std::thread> hosts;
  for (int i = 0; i < s.inFlight; ++i) hosts.emplace_back(cycleLoop);
  // Sessions and threads meanwhile: releases that fall behind the host
  // show here long before the end.
  int peakSessions = 0;
  int peakThreads = 0;
  while (done < s.cycles) {
    // A recorder that does not answer gives -1, which cannot lower the maximum. The result is the
    // most sessions seen on a single recorder, not the sum.
    for (const uint16_t port : ports) peakSessions = std::max(peakSessions, LiveSessions(port));
    peakThreads = std::max(peakThreads, bench::ReadProcessFigures().threads);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The last cycle may be counted as done while its thread is still on its way out. The join makes
  // the memory figures final and takes the host threads out of the count below.
  for (std::thread& t : hosts) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Stop joins the event thread, so the change count read next is final and that thread no longer
  // counts towards the threads left over.
  events->Stop();
  const uint64_t changes = events->Changes();
  events.reset();

  // The plug-in's threads end after the last release; the release thread
  // may still be finishing one.
  const auto settleStart = Clock::now();
  // Read once before the loop, so a run that has already settled does not sleep at all.
  int threadsAfter = bench::ReadProcessFigures().threads;
  for (const auto settle = settleStart + kThreadsSettle;
       threadsAfter > threadsBefore && Clock::now() < settle;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    threadsAfter = bench::ReadProcessFigures().threads;
  }
  const double settleSeconds = std::chrono::duration<double>(Clock::now() - settleStart).count();
  // Only reported, not checked. Up to 256 quarantined host objects are still alive at this
  // reading.
  const double rssEnd = bench::ReadProcessFigures().residentMiB;

  // Right after the last disconnect: a session the plug-in left behind has
  // not lapsed yet.
  int sessionsLeft = 0;
  bool sessionsRead = true;
  for (const uint16_t port : ports) {
    const int live = LiveSessions(port);
    // A recorder that gave no answer must not pass as one with no sessions: it adds 0 to the sum,
    // and this flag fails the check instead.
    if (live < 0) sessionsRead = false;
    sessionsLeft += std::max(live, 0);
  }
  // Cleared only after the wait for the plug-in's threads, so a call that comes late during that
  // wait still reaches a living object and is counted.
  quarantine.Clear();

  std::printf(
      "churn: %llu cycles over %zu recorders, %d in flight, in %.1f s (%.1f cycles/s); %llu "
      "changes made\n",
      static_cast<unsigned long long>(tally.cycles.load()), ports.size(), s.inFlight, seconds,
      static_cast<double>(tally.cycles) / seconds, static_cast<unsigned long long>(changes));
  std::printf(
      "churn: outcomes: %llu connected, %llu failed (%llu unexpected), %llu early disconnects "
      "before one, %llu refused, %llu missing; %llu cycles disconnected early\n",
      static_cast<unsigned long long>(tally.connected.load()),
      static_cast<unsigned long long>(tally.failedOutcome.load()),
      static_cast<unsigned long long>(tally.unexpectedFail.load()),
      static_cast<unsigned long long>(tally.silentEarly.load()),
      static_cast<unsigned long long>(tally.refused.load()),
      static_cast<unsigned long long>(tally.noOutcome.load()),
      static_cast<unsigned long long>(tally.early.load()));
  std::printf(
      "churn: status records: %llu in %llu cycles; %llu disconnects from callbacks; %llu late "
      "calls; %llu repeated outcomes; slowest disconnect %.1f ms\n",
      static_cast<unsigned long long>(tally.statusRecords.load()),
      static_cast<unsigned long long>(tally.withStatus.load()),
      static_cast<unsigned long long>(tally.callbackDisconnects.load()),
      static_cast<unsigned long long>(tally.lateCalls.load()),
      static_cast<unsigned long long>(tally.repeatedOutcomes.load()),
      static_cast<double>(tally.slowestDisconnectUs.load()) / 1000.0);
  std::printf(
      "churn: resident memory %.1f MiB after %llu warm-up cycles, %.1f MiB at cycle %llu (peak "
      "%.1f), %.1f MiB with all closed%s\n",
      rssFirst, static_cast<unsigned long long>(s.warmup), rssLast,
      static_cast<unsigned long long>(lastSample), rssPeak, rssEnd,
      kSanitized ? " (not checked under a sanitizer)" : "");
  std::printf(
      "churn: threads %d before, at most %d during the run, %d after (%.2f s after the last "
      "cycle); live cores not exposed by the plug-in\n",
      threadsBefore, peakThreads, threadsAfter, settleSeconds);
  std::printf("churn: simulator sessions: at most %d on one recorder during the run, %d left%s\n",
              peakSessions, sessionsLeft, sessionsRead ? "" : " (a recorder did not answer)");

  // Signed on purpose of the comparison below: memory that shrank between the two samples gives a
  // negative value and passes.
  const double growth = rssLast - rssFirst;
  // All conditions are evaluated before any is reported, so one run names every failure. Status
  // records are required only if a callback-control object was handed over, but a cycle that
  // waited in vain for its record fails in either case. The memory condition is waived under a
  // sanitizer.
  const std::vector<Check> checks = {
      {"every cycle ran", tally.cycles == s.cycles},
      {"every connect got an index", tally.refused == 0},
      {"every undisturbed connect reported success", tally.unexpectedFail == 0},
      {"every due outcome came", tally.noOutcome == 0},
      {"one outcome per connect", tally.repeatedOutcomes == 0},
      {"no call after the disconnect", tally.lateCalls == 0},
      {"status records arrived",
       (tally.handedOver == 0 || tally.statusRecords > 0) && tally.noStatus == 0},
      {"threads back to their start", threadsAfter == threadsBefore},
      {"every login logged out", sessionsRead && sessionsLeft == 0},
      {"resident memory flat after warm-up", kSanitized || growth <= s.rssSlackMiB},
  };
  int failed = 0;
  for (const Check& c : checks) {
    if (c.ok) continue;
    ++failed;
    std::printf("churn: FAILED: %s\n", c.what.c_str());
  }
  std::printf("churn: %s\n", failed == 0 ? "all checks passed" : "checks failed");

  // Rows are produced even when a check failed; the exit code carries the verdict.
  if (s.benchRows) {
    const std::string where =
        std::string(AURELCAST_CHURN_BUILD) + ", " + std::to_string(tally.cycles.load()) + " cycles";
    bench::Row("churn (" + where + "): time", bench::Fixed(seconds, 1, "s"), "-", -1, "-");
    bench::Row("churn (" + where + "): resident first / last",
               bench::Fixed(rssFirst, 1) + " / " + bench::Fixed(rssLast, 1, "MiB"),
               bench::Fixed(s.rssSlackMiB, 0, "MiB slack"), -1, kSanitized ? "reported" : "flat");
    bench::Row("churn (" + where + "): threads before / after",
               std::to_string(threadsBefore) + " / " + std::to_string(threadsAfter), "-", -1,
               "equal");
    bench::Row("churn (" + where + "): sessions left", std::to_string(sessionsLeft), "-", -1, "0");
  }
  std::fflush(stdout);
  return failed == 0 ? 0 : 1;
}
