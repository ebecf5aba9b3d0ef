// The recording relay against a recorder that answers in every HTTP framing,
// and one that resets, cuts its answer short or sends what is not HTTP: the
// plug-in's side gets the answer, the record keeps it or marks the failure.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "ipcamx-probe/capture_relay.h"
#include "recorder_fixture.h"
#include "sim_test_support.h"

namespace {

// Answers one connection's request with script, then closes it (with a reset when asked).
class ScriptedRecorder {
 public:
  ScriptedRecorder(std::string script, bool reset) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this, script = std::move(script), reset] {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<size_t>(n));
      }
      ::send(client, script.data(), script.size(), MSG_NOSIGNAL);
      if (reset) {
        linger hard{1, 0};
        ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      }
      ::close(client);
    });
  }
  ~ScriptedRecorder() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

struct Framing {
  const char* name;
  std::string script;
  bool reset;
  const char* body;    // what the record and the client get; null when it fails
  const char* failed;  // part of the failure text
};

TEST(CaptureRelay, RecordsEachFramingAndMarksWhatFailed) {
  const Framing cases[] = {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok", false, "ok",
       nullptr},
      {"chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
       false, "abcde", nullptr},
      {"to the close", "HTTP/1.0 200 OK\r\n\r\nuntil closed", false, "until closed", nullptr},
      {"interim", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx",
       false, "x", nullptr},
      {"garbage", std::string("\x01\x02 not an answer\r\n\r\n", 20), false, nullptr, "not HTTP"},
      {"cut", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", false, nullptr,
       "closed the connection after"},
      {"reset", "", true, nullptr, "the connection after 0 bytes"},
  };
  for (const Framing& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedRecorder recorder(c.script, c.reset);
    CaptureRecord record;
    CaptureRelay relay("127.0.0.1", recorder.port(), record);
    std::string error;
    ASSERT_TRUE(relay.Start(error)) << error;
    simtest::HttpCall call;
    call.path = "/API/Login/DeviceInfo/Get";
    call.body = "{}";
    call.headers = {"Authorization: Digest username=\"admin\""};
    const simtest::HttpReply reply = simtest::Send(relay.HttpPort(), call);
    relay.Stop();
    const std::vector<CapturedExchange> seen = record.Exchanges();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].target, "/API/Login/DeviceInfo/Get");
    EXPECT_EQ(seen[0].requestBody, "{}");
    if (c.body != nullptr) {
      EXPECT_TRUE(seen[0].answered);
      EXPECT_EQ(seen[0].status, 200);
      EXPECT_EQ(seen[0].answerBody, c.body);
      EXPECT_EQ(reply.body, c.body);
      EXPECT_TRUE(seen[0].failed.empty()) << seen[0].failed;
    } else {
      EXPECT_FALSE(seen[0].answered);
      EXPECT_NE(seen[0].failed.find(c.failed), std::string::npos) << seen[0].failed;
      EXPECT_FALSE(seen[0].abandoned);
      // The client meets the same failure: what the recorder sent, then the end.
      EXPECT_TRUE(reply.status != 200 || reply.curlCode != 0);
    }
  }
}

// Connections at once, each on a thread of the relay's, and a stop while a
// poll is held: every exchange is recorded once, the held one as abandoned.
TEST(CaptureRelay, ConcurrentRequestsAndAStopWithAPollHeld) {
  fixture::RecorderFixture recorder;
  fixture::Answer ok;
  ok.body = "{}";
  recorder.SetDefaultAnswer(ok);
  fixture::Answer held;
  held.delayMs = 60000;  // cut short by the fixture's Stop
  recorder.SetAnswer("/API/Event/Check", held);
  CaptureRecord record;
  CaptureRelay relay("127.0.0.1", recorder.port(), record);
  std::string error;
  ASSERT_TRUE(relay.Start(error)) << error;

  std::thread poll([&] {
    simtest::HttpCall call;
    call.path = "/API/Event/Check";
    call.timeoutMs = 60000;
    simtest::Send(relay.HttpPort(), call);
  });
  ASSERT_TRUE(recorder.WaitForRequests(1, 20000));
  constexpr int kThreads = 8, kEach = 10;
  std::vector<std::thread> clients;
  for (int t = 0; t < kThreads; ++t) {
    clients.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        simtest::HttpCall call;
        call.path = "/API/Login/DeviceInfo/Get";
        call.body = "{\"client\":" + std::to_string(t * kEach + i) + "}";
        EXPECT_EQ(simtest::Send(relay.HttpPort(), call).body, "{}");
      }
    });
  }
  for (std::thread& c : clients) c.join();
  relay.Stop();
  poll.join();
  recorder.Stop();

  const std::vector<CapturedExchange> seen = record.Exchanges();
  ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach + 1));
  size_t answered = 0;
  for (const CapturedExchange& x : seen) {
    if (x.target == "/API/Event/Check") {
      EXPECT_TRUE(x.abandoned);
      EXPECT_EQ(x.failed, "the capture ended before the answer");
    } else {
      answered += x.answered && x.answerBody == "{}" ? 1 : 0;
    }
  }
  EXPECT_EQ(answered, static_cast<size_t>(kThreads * kEach));
}

}  // namespace
