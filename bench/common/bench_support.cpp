/*
 * Gives the benchmark programs their shared plumbing: reading options, filling the connection
 * record, printing tab-separated result lines, and measuring this process. Timing of callbacks
 * runs through StatusTimer: OnStatus stamps matching records on whichever thread calls it, and
 * WaitFrom blocks the bench until enough have arrived. The two share the list of times and the
 * awaited count under one mutex. A bench takes Count before it triggers a change and passes that
 * number to WaitFrom, so earlier records stay out of the result.
 */
#include "bench_support.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace bench {

int CountOption(int argc, char** argv, const char* name, int fallback) {
  int value = fallback;
  for (int i = 1; i + 1 < argc; ++i) {
    // The last occurrence wins, and text that atoi reads as 0 becomes 1.
    if (std::strcmp(argv[i], name) == 0) value = std::max(1, std::atoi(argv[i + 1]));
  }
  return value;
}

bool LoadPlugin(PluginLoader& plugin, const char* program) {
  std::string error;
  if (plugin.Load(AURELCAST_PLUGIN, error)) return true;
  std::fprintf(stderr, "%s: %s\n", program, error.c_str());
  return false;
}

IPCamXConnInfo MakeConnInfo(uint16_t port, const std::string& token, const std::string& user,
                            const std::string& password) {
  IPCamXConnInfo info;
  // Fields not set below stay zero.
  std::memset(&info, 0, sizeof(info));
  std::snprintf(info.szIP, sizeof(info.szIP), "127.0.0.1");
  info.wCmdPort = port;
  info.wDataPort = port;
  std::snprintf(info.szUserName, sizeof(info.szUserName), "%s", user.c_str());
  std::snprintf(info.szPassword, sizeof(info.szPassword), "%s", password.c_str());
  info.ulType = 4;
  info.ulHttpTimeOut = 15000;
  info.pProfileToken = token.c_str();
  return info;
}

void Row(const std::string& figure, const std::string& plugin, const std::string& reference,
         double ratio, const std::string& target) {
  const std::string ratioText = ratio < 0 ? "-" : Fixed(ratio, 2) + "x";
  std::printf("bench-row\t%s\t%s\t%s\t%s\t%s\n", figure.c_str(), plugin.c_str(), reference.c_str(),
              ratioText.c_str(), target.c_str());
  std::fflush(stdout);
}

void Growth(const std::string& figure, int connections, double value) {
  std::printf("bench-growth\t%s\t%d\t%.6g\n", figure.c_str(), connections, value);
  std::fflush(stdout);
}

std::string Fixed(double value, int decimals, const std::string& unit) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return unit.empty() ? std::string(text) : std::string(text) + " " + unit;
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // Nearest rank.
  const double rank = std::ceil(fraction * static_cast<double>(values.size()));
  // Ranks count from 1 and indexes from 0: for 40 values, fraction 0.5 gives rank 20 and index 19,
  // and 0.99 gives ceil(39.6) = 40 and index 39. Fraction 0 takes the smallest value.
  const size_t index = rank < 1 ? 0 : static_cast<size_t>(rank) - 1;
  return values[std::min(index, values.size() - 1)];
}

ProcessFigures ReadProcessFigures() {
  ProcessFigures figures;
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // strtod skips the blanks after the colon and stops at the unit; the memory lines are in kB,
    // hence the division by 1024.
    const auto number = [&] { return std::strtod(line.c_str() + line.find(':') + 1, nullptr); };
    if (line.rfind("VmSize:", 0) == 0) figures.addressMiB = number() / 1024.0;
    if (line.rfind("VmRSS:", 0) == 0) figures.residentMiB = number() / 1024.0;
    if (line.rfind("Threads:", 0) == 0) figures.threads = static_cast<int>(number());
  }
  return figures;
}

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void UsePrivateAppData() {
  char folder[] = "/tmp/aurelcast-bench-XXXXXX";
  // mkdtemp writes the final name into folder itself; if it fails, the environment is left as it
  // was.
  if (mkdtemp(folder) != nullptr) setenv("AURELCAST_COMMON_APPDATA", folder, 1);
}

int32_t StatusTimer::OnStatus(cbInfo* status, intptr_t) {
  // Taken before the lock, so that waiting for the mutex does not count as latency.
  const Clock::time_point now = Clock::now();
  if (status == nullptr || status->ulType != type_) return 0;
  bool reached = false;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    times_.push_back(now);
    // Equality holds for one record per wait, and never while awaited_ is 0, since the list has
    // just grown to at least 1.
    reached = times_.size() == awaited_;
  }
  // Only the last awaited record wakes the waiter, so that the host's side
  // costs the plug-in's thread no more than a short lock per call.
  if (reached) arrived_.notify_all();
  return 0;
}

std::vector<Clock::time_point> StatusTimer::WaitFrom(size_t count, size_t wanted,
                                                     std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // There is one awaited_ for the whole timer, so only one thread may wait at a time. With count
  // 10 and wanted 32 it waits for 42 records in total.
  awaited_ = count + wanted;
  arrived_.wait_for(lock, timeout, [&] { return times_.size() >= awaited_; });
  awaited_ = 0;
  // After a timeout the records that did arrive are still returned, so the caller may get fewer
  // than wanted, or none.
  if (times_.size() <= count) return {};
  return std::vector<Clock::time_point>(times_.begin() + static_cast<std::ptrdiff_t>(count),
                                        times_.end());
}

size_t StatusTimer::Count() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return times_.size();
}

}  // namespace bench
