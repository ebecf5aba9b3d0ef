// The recorder-sim program as scripts start it: ready lines, ports, clean stop on a signal.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>

#include "sim_test_support.h"

namespace {

// Runs the built recorder-sim as a child process and judges it from outside, by the lines it
// prints, the ports it serves and its exit code. Command puts the models directory and the login
// in front of the arguments of each test, and ParseReady takes the ports from a ready line. Runs
// that keep serving use simtest::Child and are ended by a signal; runs that end by themselves use
// simtest::Run with a time limit.
struct Ready {
  int http = 0;
  int rtsp = 0;
};

// The whole line has to match, so extra text before or after gives nullopt. A line with http port
// 8080 and rtsp port 8554 gives {8080, 8554}. The regex is static and so compiled only once.
std::optional<Ready> ParseReady(const std::string& line) {
  std::smatch m;
  static const std::regex kReady(
      R"(recorder-sim ready index=\d+ model=\S+ http=127\.0\.0\.1:(\d+) rtsp=127\.0\.0\.1:(\d+))");
  if (!std::regex_match(line, m, kReady)) return std::nullopt;
  return Ready{std::stoi(m[1]), std::stoi(m[2])};
}

std::vector<std::string> Command(std::vector<std::string> extra) {
  std::vector<std::string> argv = {SIM_TEST_PROGRAM, "--models-dir", SIM_TEST_MODELS_DIR, "--user",
                                   simtest::kUser,   "--password",   simtest::kPassword};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

// A port p with p and p + 1 free just now.
int FreePortPair() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int a = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which lets the system choose a free one at the bind; getsockname then
    // tells which it was.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(a, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(a, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);
    // The first socket stays open while the next port is tried, so both are known to be free at
    // the same moment.
    const int b = ::socket(AF_INET, SOCK_STREAM, 0);
    addr.sin_port = htons(static_cast<uint16_t>(port + 1));
    // For port 65535 the cast above turns 65536 into 0, and a bind to 0 would succeed on some
    // unrelated port. The range check comes first and rules that out.
    const bool free =
        port < 65535 && ::bind(b, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(a);
    ::close(b);
    // Both sockets are closed by now so that the program can bind the ports, but another process
    // may take one in between. ExplicitPortsCountUp allows for that by trying again.
    if (free) return port;
  }
  // 0 means that no pair was found in 20 attempts; callers must check for it.
  return 0;
}

TEST(SimProgram, PrintsReadyLinesServesAndStopsOnSignal) {
  const auto spawned = std::chrono::steady_clock::now();
  simtest::Child child(Command({"--model", "dvr4-single", "--count", "2", "--auth", "basic"}));
  std::vector<Ready> ready;
  // With "--count 2" there is one ready line for each recorder.
  for (int i = 0; i < 2; ++i) {
    std::string line;
    ASSERT_TRUE(child.ReadLine(line, std::chrono::seconds(10)));
    const std::optional<Ready> r = ParseReady(line);
    ASSERT_TRUE(r.has_value()) << line;
    ready.push_back(*r);
  }
  std::printf("program ready after %.1f ms\n",
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - spawned)
                  .count());
  EXPECT_NE(ready[0].http, ready[1].http);
  for (const Ready& r : ready) {
    EXPECT_EQ(simtest::Login(static_cast<uint16_t>(r.http), simtest::Auth::kBasic).status, 200);
  }
  // Probes the second recorder, so its stream port is shown to work as well as its HTTP port.
  const simtest::RunResult probe =
      simtest::Probe("rtsp://" + std::string(simtest::kUser) + ":" + simtest::kPassword +
                     "@127.0.0.1:" + std::to_string(ready[1].rtsp) + "/ch04/0");
  EXPECT_EQ(probe.exitCode, 0) << probe.err;
  // After SIGTERM the program has to exit by itself with code 0 within 10 s.
  EXPECT_EQ(child.Signal(SIGTERM, std::chrono::seconds(10)), 0);
}

TEST(SimProgram, ExplicitPortsCountUp) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int http = FreePortPair();
    const int rtsp = FreePortPair();
    ASSERT_NE(http, 0);
    ASSERT_NE(rtsp, 0);
    // Each pair covers two ports, so the pairs overlap when their first ports differ by less than
    // 2: 5000 and 5001 would both need 5001.
    if (std::abs(http - rtsp) < 2) continue;
    simtest::Child child(Command({"--count", "2", "--http-port", std::to_string(http),
                                  "--rtsp-port", std::to_string(rtsp)}));
    std::string first, second;
    if (!child.ReadLine(first, std::chrono::seconds(10))) continue;  // a port was taken meanwhile
    ASSERT_TRUE(child.ReadLine(second, std::chrono::seconds(10)));
    const std::optional<Ready> a = ParseReady(first), b = ParseReady(second);
    ASSERT_TRUE(a && b) << first << "\n" << second;
    // The first recorder gets the ports as given, the second the next number up for both HTTP and
    // RTSP.
    EXPECT_EQ(a->http, http);
    EXPECT_EQ(b->http, http + 1);
    EXPECT_EQ(a->rtsp, rtsp);
    EXPECT_EQ(b->rtsp, rtsp + 1);
    EXPECT_EQ(child.Signal(SIGINT, std::chrono::seconds(10)), 0);
    // One complete round is enough; the failure below is reached only when all three attempts were
    // skipped.
    return;
  }
  FAIL() << "no free port pairs";
}

TEST(SimProgram, RejectsBadArgumentsAndListsModels) {
  const simtest::RunResult bad =
      simtest::Run(Command({"--auth", "ntlm"}), std::chrono::seconds(10));
  // The exit codes tell two kinds of failure apart: 2 with the usage text for an argument that is
  // not accepted, 1 for a well-formed command whose model does not exist.
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("usage: recorder-sim"), std::string::npos) << bad.err;
  const simtest::RunResult missing =
      simtest::Run(Command({"--model", "no-such-model"}), std::chrono::seconds(10));
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("no-such-model"), std::string::npos) << missing.err;
  const simtest::RunResult list =
      simtest::Run(Command({"--list-models"}), std::chrono::seconds(10));
  EXPECT_EQ(list.exitCode, 0);
  // The newline in the search text makes sure that the name ends its line and is not just the
  // start of a longer one.
  EXPECT_NE(list.out.find("nvr8-dual\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("hybrid36-16\n"), std::string::npos) << list.out;
}

}  // namespace
