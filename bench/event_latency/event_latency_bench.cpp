// Event latency: from a motion change at the simulator to the host's status
// call, with 1, 32 and 256 connections on one recorder, against one event
// long-poll round trip issued by libcurl at the same simulator. Also counts
// the recorder's polls per change: one pass serves every connection.
#include <curl/curl.h>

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

#include "bench_recorder.h"
#include "bench_support.h"
#include "curl_post.h"
#include "host_callbacks.h"
#include "plugin_loader.h"

namespace {

constexpr uint32_t kConnectWaitMs = 30000;
// Limits the wait for the status calls of one change; a round that reaches it keeps the calls that
// did arrive.
constexpr auto kChangeWait = std::chrono::milliseconds(5000);
// Limits the wait until the recorder holds an event poll, the state each measured change starts
// from.
constexpr auto kHeldWait = std::chrono::milliseconds(5000);
const char kChannel[] = "CH1";

using bench::Clock;
using bench::kPassword;
using bench::kUser;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// One POST as the plug-in sends it, with the login's token and cookie; false
// when it failed.
bool Post(uint16_t port, const std::string& path, const std::string& body,
          const bench::CurlAnswer& login, bench::CurlAnswer& answer) {
  // With an empty login nothing follows the two colons, and libcurl then leaves both headers out;
  // the login request itself is sent that way.
  const std::vector<std::string> headers = {
      "Content-Type: application/json", "X-csrftoken: " + login.token, "Cookie: " + login.cookie};
  // CurlPost only reports that the transfer completed, so the status has to be checked as well.
  return bench::CurlPost(port, path, body, headers, "", answer) && answer.status == 200;
}

// A plain text search, not a JSON parser: it takes the first quoted occurrence of name and the
// integer after the next colon. "sequence": 12 gives 12; a missing name gives -1, and a value that
// is not a number gives 0.
int Member(const std::string& body, const char* name) {
  const std::string key = std::string("\"") + name + "\"";
  const size_t at = body.find(key);
  if (at == std::string::npos) return -1;
  const size_t colon = body.find(':', at + key.size());
  return colon == std::string::npos ? -1 : std::atoi(body.c_str() + colon + 1);
}

// Turns the position reported in one answer into the body of the next poll, so that the poll
// continues from there. A member the answer lacks is sent as -1.
std::string CursorBody(const std::string& answer) {
  return "{\"data\": {\"reader_id\":" + std::to_string(Member(answer, "reader_id")) +
         ", \"sequence\":" + std::to_string(Member(answer, "sequence")) +
         ", \"lap_number\":" + std::to_string(Member(answer, "lap_number")) + "}}";
}

// The round trip of one held poll: change, answer. Empty on a failure.
std::vector<double> ReferenceRoundTrips(sim::Recorder& recorder, int samples) {
  std::vector<double> out;
  bench::CurlAnswer login;
  bench::CurlAnswer loginAnswer;
  // The login answer supplies the token and cookie for all later polls.
  if (!Post(recorder.httpPort(), "/API/Web/Login", "", login, loginAnswer)) return out;
  bench::CurlAnswer state;
  // A check with an empty body comes first; its answer supplies the cursor for the first held
  // poll.
  if (!Post(recorder.httpPort(), "/API/Event/Check", "", loginAnswer, state)) return out;
  std::string cursor = CursorBody(state.body);
  bool motion = false;
  for (int i = 0; i < samples; ++i) {
    bench::CurlAnswer answer;
    std::atomic<bool> ok{false};
    Clock::time_point answered;
    // The poll blocks until the recorder answers, so it needs its own thread while this one makes
    // the change. It writes answer and answered by reference, and they may be read only after the
    // join.
    std::thread poll([&] {
      ok = Post(recorder.httpPort(), "/API/Event/Check", cursor, loginAnswer, answer);
      answered = Clock::now();
    });
    // Without this wait the change could come before the poll, and the sample would then not
    // measure a held poll being released.
    const bool held = recorder.WaitHeldEventPolls(1, kHeldWait);
    // Flipped each time, so that every sample after the first differs from the state set before
    // it.
    motion = !motion;
    sim::ChannelChange change;
    change.motion = motion;
    const Clock::time_point changed = Clock::now();
    recorder.SetChannelState(kChannel, change);
    // Joined before the failure check, because leaving the scope with a running thread would
    // terminate the program.
    poll.join();
    // One failed sample discards them all, and the caller takes an empty result as failure.
    if (!held || !ok) return {};
    out.push_back(Ms(answered - changed));
    cursor = CursorBody(answer.body);
  }
  return out;
}

// Held through unique_ptr in main, so the callback and object addresses given to the plug-in stay
// valid when the vector grows.
struct Connection {
  std::string token = "CH1_0";
  ProbeConnCallback callback;
  IIPCamXObject* object = nullptr;
  int32_t index = -1;
  // Set once the connect has succeeded and the timer is attached, so that later, larger counts
  // skip this connection.
  bool ready = false;
};

size_t EventPolls(const std::vector<sim::LoggedRequest>& log) {
  return static_cast<size_t>(std::count_if(
      log.begin(), log.end(), [](const auto& r) { return r.path == "/API/Event/Check"; }));
}

}  // namespace

int main(int argc, char** argv) {
  const int samples = bench::CountOption(argc, argv, "--samples", 40);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  bench::RecorderBench setup(1100);
  if (!setup.Start("event_latency_bench")) return 1;
  PluginLoader& plugin = setup.plugin;
  sim::Recorder& recorder = setup.recorder;

  // Runs before any plug-in connection is made, so the held poll it waits for is its own.
  const std::vector<double> reference = ReferenceRoundTrips(recorder, samples);
  if (reference.empty()) {
    std::fprintf(stderr, "event_latency_bench: the libcurl long poll failed\n");
    return 1;
  }
  const double ref50 = bench::Percentile(reference, 0.5);
  const double ref99 = bench::Percentile(reference, 0.99);

  // One timer serves all connections, so a change seen by each of them adds as many records as
  // there are connections. Declared before the connections, it also outlives them.
  bench::StatusTimer timer(cbInfo::kTypeMotion);
  std::vector<std::unique_ptr<Connection>> connections;
  int status = 0;
  bool motion = false;
  for (const int count : {1, 32, 256}) {
    // Connections carry over from one count to the next: 1 is opened first, then 31 more, then 224
    // more.
    while (connections.size() < static_cast<size_t>(count)) {
      auto c = std::make_unique<Connection>();
      IPCamXConnInfo info = bench::MakeConnInfo(recorder.httpPort(), c->token, kUser, kPassword);
      c->index = plugin.connect(&info, &c->callback, &c->object);
      connections.push_back(std::move(c));
    }
    for (auto& c : connections) {
      if (c->ready) continue;
      const auto outcome = c->callback.Wait(kConnectWaitMs);
      if (c->index < 0 || !outcome || outcome->result != 0 || outcome->object == nullptr) {
        std::fprintf(stderr, "event_latency_bench: a connection failed\n");
        status = 1;
        break;
      }
      c->ready = true;
      outcome->object->SetCallbackCtrl(&timer);
    }
    if (status != 0) break;

    std::vector<double> latencies;
    // Cleared after the connects, so that their requests stay out of the poll count.
    recorder.ClearRequestLog();
    // Fewer rounds with more connections, since each round yields up to count latencies. With 40
    // samples this gives 320 / 8 = 40 rounds for 1 connection, 320 / 12 = 26 for 32 and 320 / 40 =
    // 8 for 256; the floor is 4.
    const int rounds = std::max(4, samples * 8 / (8 + count / 8));
    int passes = 0;
    for (int round = 0; round < rounds; ++round) {
      // The change lands while the thread's poll is held, as it does between
      // events on a live recorder.
      if (!recorder.WaitHeldEventPolls(1, kHeldWait)) continue;
      // Read before the change, so that WaitFrom returns only records that arrive after this
      // point.
      const size_t before = timer.Count();
      motion = !motion;
      sim::ChannelChange change;
      change.motion = motion;
      const Clock::time_point changed = Clock::now();
      recorder.SetChannelState(kChannel, change);
      const auto times = timer.WaitFrom(before, static_cast<size_t>(count), kChangeWait);
      // All connections' calls go into one pool, so p99 reflects the connections served last in a
      // pass as well as slow passes.
      for (const Clock::time_point t : times) latencies.push_back(Ms(t - changed));
      ++passes;
    }
    const size_t polls = EventPolls(recorder.requestLog());
    if (latencies.empty()) {
      std::fprintf(stderr, "event_latency_bench: no motion calls at %d connections\n", count);
      status = 1;
      break;
    }
    const double p50 = bench::Percentile(latencies, 0.5);
    const double p99 = bench::Percentile(latencies, 0.99);
    const std::string n = std::to_string(count);
    std::printf(
        "events: %d connections, %zu calls over %d changes, %zu polls; first call %.2f ms, "
        "last %.2f ms after a change\n",
        count, latencies.size(), passes, polls,
        *std::min_element(latencies.begin(), latencies.end()),
        *std::max_element(latencies.begin(), latencies.end()));
    bench::Row("event latency p50, " + n + " conn.", bench::Fixed(p50, 2, "ms"),
               bench::Fixed(ref50, 2, "ms (libcurl poll)"), p50 / ref50, "<= 1.2x");
    bench::Row("event latency p99, " + n + " conn.", bench::Fixed(p99, 2, "ms"),
               bench::Fixed(ref99, 2, "ms (libcurl poll)"), p99 / ref99, "<= 2x");
    // Divided by the changes actually made, not by the planned rounds, so skipped rounds do not
    // lower the figure.
    const double perPass = passes > 0 ? static_cast<double>(polls) / passes : 0;
    bench::Row("event polls per change, " + n + " conn.", bench::Fixed(perPass, 2), "1", perPass,
               "1 per pass");
    bench::Growth("event latency p50 (ms)", count, p50);
    bench::Growth("event latency p99 (ms)", count, p99);
  }

  // Runs after a failure too. Disconnecting comes before the recorder stops and before the timer
  // and the callbacks are destroyed.
  for (auto& c : connections) {
    if (c->index >= 0) plugin.disconnect(c->index);
  }
  recorder.Stop();
  curl_global_cleanup();
  return status;
}
