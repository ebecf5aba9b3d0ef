// recorder-sim: simulated recorders on loopback until SIGINT or SIGTERM.

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "command_line.h"
#include "recorder_sim/recorder_sim.h"
#include "version/version.h"

namespace {

// The models folder beside the program, as staged.
std::string ModelsBesideProgram() {
  // Asks the kernel for the program's own path, so the result does not depend on the working
  // directory. An empty string means no such folder; LoadModel and ListModels then use
  // DefaultModelsDir.
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const std::filesystem::path dir = exe.parent_path() / "models";
  return std::filesystem::is_directory(dir, ec) ? dir.string() : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::cout << "recorder-sim " << aurelcast::kVersion << " (" << aurelcast::kBuildKind << ")\n";
    return 0;
  }
  sim::CommandLine cl = sim::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!cl.error.empty()) {
    std::cerr << "recorder-sim: " << cl.error << "\n" << sim::Usage();
    return 2;
  }
  if (cl.help) {
    std::cout << sim::Usage();
    return 0;
  }
  // A folder given on the command line wins over the one beside the program.
  if (cl.options.modelsDir.empty()) cl.options.modelsDir = ModelsBesideProgram();
  if (cl.listModels) {
    for (const std::string& name : sim::BundledModels(cl.options.modelsDir)) {
      std::cout << name << "\n";
    }
    return 0;
  }

  // Every thread inherits the blocked signals; only sigwait below takes them.
  sigset_t stopSignals;
  // This has to come before the group is built: a thread started earlier would keep the signals
  // unblocked, and SIGINT could end the process without Stop.
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a connection the client has closed then fails with an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  try {
    sim::RecorderGroup group(cl.options, cl.count);
    group.Start();
    for (size_t i = 0; i < group.size(); ++i) {
      std::printf("recorder-sim ready index=%zu model=%s http=127.0.0.1:%u rtsp=127.0.0.1:%u\n", i,
                  group[i].modelName().c_str(), static_cast<unsigned>(group[i].httpPort()),
                  static_cast<unsigned>(group[i].rtspPort()));
    }
    // Output to a pipe is buffered, and sigwait blocks next; without the flush, a program waiting
    // for the ready lines would not see them.
    std::fflush(stdout);
    int received = 0;
    sigwait(&stopSignals, &received);
    group.Stop();
    std::printf("recorder-sim stopped\n");
    std::fflush(stdout);
  } catch (const std::exception& e) {
    std::cerr << "recorder-sim: " << e.what() << "\n";
    // Exit status 1 is a failed start or run, 2 a bad command line.
    return 1;
  }
  return 0;
}
