// Many recorders in one process, fast start, no work while idle.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "sim_test_support.h"

namespace {

// How fast is a figure, printed here; the bound only catches a start that hangs.
TEST(SimScale, TheLargestModelStartsAndAnswers) {
  sim::Recorder r(simtest::Options("hybrid36-16"));
  const auto started = std::chrono::steady_clock::now();
  r.Start();
  const auto took = std::chrono::steady_clock::now() - started;
  std::printf("start: %.2f ms\n", std::chrono::duration<double, std::milli>(took).count());
  EXPECT_LT(took, std::chrono::seconds(30));
  EXPECT_EQ(simtest::Login(r.httpPort()).status, 200);
}

// The steps build on each other: logins on all recorders at once, video from the first and the
// last, then a wait for quiet, because the CPU figure at the end tells about idleness only once no
// stream is left.
TEST(SimScale, SixtyFourRecordersInOneProcess) {
  sim::RecorderGroup group(simtest::Options("nvr8-dual"), 64);
  const auto started = std::chrono::steady_clock::now();
  group.Start();
  std::printf("64 recorders started in %.2f ms\n",
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
                  .count());

  // std::launch::async runs the checks on threads of their own, so the logins overlap instead of
  // running one by one inside get(). The lambdas hold group by reference, and get() below waits
  // for them while it still exists.
  std::vector<std::future<bool>> checks;
  for (size_t i = 0; i < group.size(); ++i) {
    checks.push_back(std::async(std::launch::async, [&group, i] {
      const simtest::Session s = simtest::Login(group[i].httpPort());
      if (s.status != 200) return false;
      const simtest::HttpReply events = simtest::Api(group[i].httpPort(), s, "/API/Event/Check");
      return events.status == 200 && events.json["data"]["alarm_list"].size() == 1u;
    }));
  }
  for (auto& c : checks) EXPECT_TRUE(c.get());

  for (size_t i : {size_t{0}, group.size() - 1}) {
    const std::string url = "rtsp://" + std::string(simtest::kUser) + ":" + simtest::kPassword +
                            "@127.0.0.1:" + std::to_string(group[i].rtspPort()) + "/ch02/1";
    const simtest::RunResult probe = simtest::Probe(url);
    EXPECT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_NE(probe.out.find("h264,640,360"), std::string::npos) << probe.out;
  }
  // ffprobe has exited, but a recorder may count its stream a little longer. Without this wait the
  // closing work could land in the CPU measurement.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (group[0].liveStreams() + group[group.size() - 1].liveStreams() != 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // The figure covers the whole process, so the 64 recorders share the 50 ms, which is 5 % of one
  // core over the second slept.
  const auto cpu = simtest::ProcessCpuTime();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto used = simtest::ProcessCpuTime() - cpu;
  std::printf("64 idle recorders: %.1f ms CPU in 1 s\n", used.count() / 1000.0);
  EXPECT_LT(used, std::chrono::milliseconds(50));
  group.Stop();
}

TEST(SimScale, GroupPortsCountUpAndMustNotOverlap) {
  sim::RecorderOptions o = simtest::Options();
  // Four recorders need four ports in a row per protocol: HTTP takes 20000-20003, and RTSP
  // starting at 20002 falls inside that.
  o.httpPort = 20000;
  o.rtspPort = 20002;
  EXPECT_THROW(sim::RecorderGroup(o, 4), std::invalid_argument);
  o.rtspPort = 20004;
  EXPECT_NO_THROW(sim::RecorderGroup(o, 4));  // 20000-20003 and 20004-20007, not started
  // Counting up from 65534, the fourth port would be 65537, past the 16-bit limit of 65535.
  o.httpPort = 65534;
  EXPECT_THROW(sim::RecorderGroup(o, 4), std::invalid_argument);
}

}  // namespace
