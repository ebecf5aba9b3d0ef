// Connect cost: IPCamXConnect until the connected callback, against the same
// requests issued by libcurl alone in this process, one after another, with
// the same authentication and a new connection for each, as the plug-in
// makes them. The requests are the ones the recorder logged for the
// plug-in's connect.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_recorder.h"
#include "bench_support.h"
#include "curl_post.h"
#include "host_callbacks.h"
#include "plugin_loader.h"

namespace {

constexpr uint32_t kConnectWaitMs = 20000;
using bench::kPassword;
using bench::kUser;
using bench::SameHeaderName;

// Requests that belong to the connect, not to the event thread that starts
// beside it.
std::vector<sim::LoggedRequest> ConnectRequests(const std::vector<sim::LoggedRequest>& log) {
  std::vector<sim::LoggedRequest> out;
  for (const sim::LoggedRequest& r : log) {
    if (r.path == "/API/Event/Check" || r.path == "/API/Login/Heartbeat") continue;
    // A challenge leg: libcurl answers it itself, as it does for the plug-in.
    if (r.status == 401) continue;
    out.push_back(r);
  }
  return out;
}

// The logged requests again, through libcurl alone; the login state of the
// answers replaces the plug-in's. False when a request failed.
bool Replay(const std::vector<sim::LoggedRequest>& requests, uint16_t port) {
  std::string token;
  std::string cookie;
  for (const sim::LoggedRequest& r : requests) {
    std::vector<std::string> headers;
    std::string agent;
    for (const auto& [name, value] : r.headers) {
      if (SameHeaderName(name, "Host") || SameHeaderName(name, "Content-Length") ||
          SameHeaderName(name, "Authorization") || SameHeaderName(name, "Connection")) {
        continue;
      }
      if (SameHeaderName(name, "User-Agent")) {
        agent = value;
        continue;
      }
      std::string sent = value;
      if (SameHeaderName(name, "X-csrftoken")) sent = token;
      if (SameHeaderName(name, "Cookie")) sent = cookie;
      headers.push_back(name + (sent.empty() ? ";" : ": " + sent));
    }
    bench::CurlAnswer answer;
    if (!bench::CurlPost(port, r.path, r.body, headers, agent, answer) ||
        answer.status != r.status) {
      std::fprintf(stderr, "connect_bench: %s answered %ld (%d), the plug-in got %d\n",
                   r.path.c_str(), answer.status, static_cast<int>(answer.result), r.status);
      return false;
    }
    if (!answer.token.empty()) token = answer.token;
    if (!answer.cookie.empty()) cookie = answer.cookie;
  }
  return true;
}

double Ms(bench::Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = bench::CountOption(argc, argv, "--runs", 20);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  bench::RecorderBench setup(64);
  if (!setup.Start("connect_bench")) return 1;
  PluginLoader& plugin = setup.plugin;
  sim::Recorder& recorder = setup.recorder;

  const std::string token = "CH1_0";
  std::vector<double> pluginMs;
  std::vector<double> curlMs;
  // CPU of the whole process, the in-process simulator included: it serves
  // the same requests in both, so the difference is the client's.
  double pluginCpuMs = 0;
  double curlCpuMs = 0;
  std::vector<sim::LoggedRequest> sequence;
  // Run 0 warms both paths up and is not counted.
  for (int run = 0; run <= runs; ++run) {
    recorder.ClearRequestLog();
    IPCamXConnInfo info = bench::MakeConnInfo(recorder.httpPort(), token, kUser, kPassword);
    ProbeConnCallback callback;
    IIPCamXObject* object = nullptr;
    const double cpu0 = bench::ProcessCpuSeconds();
    const auto start = bench::Clock::now();
    const int32_t index = plugin.connect(&info, &callback, &object);
    const auto outcome = callback.Wait(kConnectWaitMs);
    const auto end = bench::Clock::now();
    const double cpu1 = bench::ProcessCpuSeconds();
    const std::vector<sim::LoggedRequest> log = recorder.requestLog();
    if (index >= 0) plugin.disconnect(index);
    if (index < 0 || !outcome || outcome->result != 0) {
      std::fprintf(stderr, "connect_bench: the plug-in did not connect\n");
      return 1;
    }
    if (run == 0) sequence = ConnectRequests(log);

    const double cpu2 = bench::ProcessCpuSeconds();
    const auto curlStart = bench::Clock::now();
    if (!Replay(sequence, recorder.httpPort())) {
      std::fprintf(stderr, "connect_bench: the libcurl sequence failed\n");
      return 1;
    }
    const auto curlEnd = bench::Clock::now();
    const double cpu3 = bench::ProcessCpuSeconds();
    if (run == 0) continue;
    pluginCpuMs += (cpu1 - cpu0) * 1000.0;
    curlCpuMs += (cpu3 - cpu2) * 1000.0;
    pluginMs.push_back(Ms(end - start));
    curlMs.push_back(Ms(curlEnd - curlStart));
  }
  recorder.Stop();

  const double plugin50 = bench::Percentile(pluginMs, 0.5);
  const double curl50 = bench::Percentile(curlMs, 0.5);
  std::printf("connect: %zu requests per connect, %d runs, median %.2f ms against %.2f ms\n",
              sequence.size(), runs, plugin50, curl50);
  bench::Row("connect, median of " + std::to_string(runs) + " (" + std::to_string(sequence.size()) +
                 " requests)",
             bench::Fixed(plugin50, 2, "ms"), bench::Fixed(curl50, 2, "ms (libcurl)"),
             plugin50 / curl50, "<= 1.15x");
  bench::Row("connect CPU per connect, client and simulator",
             bench::Fixed(pluginCpuMs / runs, 2, "ms"),
             bench::Fixed(curlCpuMs / runs, 2, "ms (libcurl)"), pluginCpuMs / curlCpuMs, "-");
  curl_global_cleanup();
  return 0;
}
