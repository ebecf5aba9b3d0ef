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
#include "host_callbacks.h"
#include "plugin_loader.h"

namespace {

constexpr uint32_t kConnectWaitMs = 20000;
using bench::kPassword;
using bench::kUser;

bool SameName(const std::string& a, const char* b) {
  return a.size() == std::strlen(b) && std::equal(a.begin(), a.end(), b, [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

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

struct Answer {
  std::string token;
  std::string cookie;
  std::string body;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto& answer = *static_cast<Answer*>(user);
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  const size_t colon = line.find(':');
  if (colon != std::string::npos) {
    const std::string name = line.substr(0, colon);
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    if (SameName(name, "X-csrftoken")) answer.token = value;
    if (SameName(name, "Set-Cookie")) answer.cookie = value.substr(0, value.find(';'));
  }
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  static_cast<Answer*>(user)->body.append(data, size * count);
  return size * count;
}

// The logged requests again, through libcurl alone; the login state of the
// answers replaces the plug-in's. False when a request failed.
bool Replay(const std::vector<sim::LoggedRequest>& requests, uint16_t port) {
  std::string token;
  std::string cookie;
  for (const sim::LoggedRequest& r : requests) {
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return false;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + r.path;
    curl_slist* headers = nullptr;
    std::string agent;
    for (const auto& [name, value] : r.headers) {
      if (SameName(name, "Host") || SameName(name, "Content-Length") ||
          SameName(name, "Authorization") || SameName(name, "Connection")) {
        continue;
      }
      if (SameName(name, "User-Agent")) {
        agent = value;
        continue;
      }
      std::string sent = value;
      if (SameName(name, "X-csrftoken")) sent = token;
      if (SameName(name, "Cookie")) sent = cookie;
      headers = curl_slist_append(headers, (name + (sent.empty() ? ";" : ": " + sent)).c_str());
    }
    headers = curl_slist_append(headers, "Expect:");
    headers = curl_slist_append(headers, "Accept:");
    Answer answer;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST);
    curl_easy_setopt(curl, CURLOPT_USERNAME, kUser);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, kPassword);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK || status != r.status) {
      std::fprintf(stderr, "connect_bench: %s answered %ld (%d), the plug-in got %d\n",
                   r.path.c_str(), status, static_cast<int>(result), r.status);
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
