// Running the staged probe host, and what the end-to-end tests ask of its
// output.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "child_process.h"
#include "recorder_fixture.h"

namespace probe_run {

inline constexpr uint32_t kProbeBoundMs = 120000;  // a hung probe fails the test, never the run

inline ChildResult Probe(std::vector<std::string> args,
                         std::map<std::string, std::string> env = {}) {
  args.insert(args.begin(), AURELCAST_PROBE);
  // The probe's device data, if any, goes to a folder of the test's own.
  if (env.count("AURELCAST_COMMON_APPDATA") == 0) {
    env["AURELCAST_COMMON_APPDATA"] = std::filesystem::temp_directory_path().string();
  }
  return RunChild(args, env, kProbeBoundMs);
}

inline bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A loopback port with nothing behind it.
inline uint16_t ClosedPort() {
  fixture::RecorderFixture gone;
  const uint16_t port = gone.port();
  gone.Stop();
  return port;
}

inline std::vector<std::string> BundledModels() {
  std::vector<std::string> models;
  std::error_code ignored;
  for (const auto& item : std::filesystem::directory_iterator(AURELCAST_MODELS_DIR, ignored)) {
    if (item.path().extension() == ".json") models.push_back(item.path().stem().string());
  }
  return models;
}

}  // namespace probe_run
