// What the benchmarks share: the plug-in loaded as a host loads it, the
// host's connection record, a callback-control object that times status
// records, process figures from /proc, and the rows scripts/bench gathers
// into one table.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ipcamx/ipcamx.h"
#include "null_callback_ctrl.h"
#include "plugin_loader.h"

namespace bench {

using Clock = std::chrono::steady_clock;

// The account of every simulated recorder the benchmarks connect to.
inline constexpr char kUser[] = "admin";
inline constexpr char kPassword[] = "bench";

// The value of "--name N" on the command line, at least 1; fallback when
// it is not given.
int CountOption(int argc, char** argv, const char* name, int fallback);

// The staged plug-in (AURELCAST_PLUGIN); false, the reason on standard error
// after program's name, when it cannot be loaded.
bool LoadPlugin(PluginLoader& plugin, const char* program);

// token must outlive the record: the record points at it.
IPCamXConnInfo MakeConnInfo(uint16_t port, const std::string& token, const std::string& user,
                            const std::string& password);

// One table row: figure, this plug-in, reference, ratio, target. A ratio
// below zero prints as "-".
void Row(const std::string& figure, const std::string& plugin, const std::string& reference,
         double ratio, const std::string& target);
// A point of the growth plot: figure at a number of connections.
void Growth(const std::string& figure, int connections, double value);
std::string Fixed(double value, int decimals, const std::string& unit = {});

double Percentile(std::vector<double> values, double fraction);

struct ProcessFigures {
  double addressMiB = 0;
  double residentMiB = 0;
  int threads = 0;
};
ProcessFigures ReadProcessFigures();
// User plus system CPU time of this process so far.
double ProcessCpuSeconds();

// A temporary common application-data folder, so that no bench writes
// outside its own files.
void UsePrivateAppData();

// Times every status record of one type.
class StatusTimer final : public NullCallbackCtrl {
 public:
  explicit StatusTimer(uint32_t type) : type_(type) {}

  int32_t OnStatus(cbInfo* status, intptr_t context) override;

  // Arrival times of the records from the count-th on; waits until count +
  // wanted have arrived or the time is up.
  std::vector<Clock::time_point> WaitFrom(size_t count, size_t wanted,
                                          std::chrono::milliseconds timeout);
  size_t Count() const;

 private:
  const uint32_t type_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Clock::time_point> times_;
  size_t awaited_ = 0;  // the count a waiter waits for; 0: none
};

}  // namespace bench
