// The capture file's loader refuses what it cannot replay with a message
// naming the file and the fault, before anything listens; the replay's
// answers are found by path and selecting members, in captured order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "capture_file.h"
#include "recorder_sim/recorder_sim.h"
#include "replay_answers.h"
#include "sim_test_support.h"

namespace {

namespace fs = std::filesystem;

// The smallest capture a replay accepts: a login, device and channel information.
std::string Exchange(const std::string& path, int status, const std::string& answer,
                     const std::string& body = "") {
  Json::Value e(Json::objectValue);
  e["request"]["method"] = "POST";
  e["request"]["target"] = path;
  e["request"]["body"] = body;
  e["answer"]["status"] = status;
  e["answer"]["body"] = answer;
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  return Json::writeString(w, e);
}

const std::string kLogin = Exchange("/API/Web/Login", 200, R"({"result":"success","data":{}})");
const std::string kDevice = Exchange(
    "/API/Login/DeviceInfo/Get", 200,
    R"({"result":"success","data":{"channel_num":1,"device_type":"T1","stream_profile":{"items":["MainStream"]}}})");
const std::string kChannels = Exchange(
    "/API/Login/ChannelInfo/Get", 200,
    R"({"result":"success","data":{"channel_param":{"items":[{"channel":"CH1","channel_name":"Gate"}]}}})");

std::string CaptureText(const std::string& exchanges, int format = 1) {
  return "{\"capture_format\":" + std::to_string(format) + ",\"exchanges\":[" + exchanges + "]}";
}

fs::path WriteFile(const std::string& name, const std::string& text) {
  const fs::path path =
      fs::temp_directory_path() / ("capture-test-" + std::to_string(::getpid()) + "-" + name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

struct BadCapture {
  const char* name;
  std::string text;
  const char* says;
};

TEST(CaptureLoader, RefusesBadFilesNamingFileAndFault) {
  const std::string good = CaptureText(kLogin + "," + kDevice + "," + kChannels);
  const BadCapture cases[] = {
      {"not-json", "this is not JSON", "not valid JSON"},
      {"truncated", good.substr(0, good.size() / 2), "truncated"},
      {"newer", CaptureText(kLogin + "," + kDevice + "," + kChannels, 2),
       "format version 2 is newer"},
      {"model", R"({"device_type":"X","streams":{"main":{}}})", "no \"capture_format\""},
      {"no-login", CaptureText(kDevice + "," + kChannels), "no login exchange"},
      {"refused-login-only",
       CaptureText(Exchange("/API/Web/Login", 401, "{}") + "," + kDevice + "," + kChannels),
       "no login exchange"},
      {"no-request", CaptureText(kLogin + ",{\"answer\":{\"status\":200}}"),
       "exchange 2 has no \"request\""},
      {"bad-status",
       CaptureText(kLogin + "," +
                   R"({"request":{"method":"POST","target":"/x"},"answer":{"status":9}})"),
       "HTTP status"},
      {"bad-headers",
       CaptureText(
           kLogin + "," +
           R"({"request":{"method":"POST","target":"/x","headers":["Host"]},"failed":"x"})"),
       "\"headers\" must be"},
      {"no-answer", CaptureText(kLogin + "," + R"({"request":{"method":"POST","target":"/x"}})"),
       "neither an answer"},
      {"odd-hex",
       CaptureText(kLogin + "," +
                   R"({"request":{"method":"POST","target":"/x","body_hex":"abc"},"failed":"x"})"),
       "odd length"},
      {"no-device", CaptureText(kLogin + "," + kChannels), "no device information answer"},
      {"no-channels", CaptureText(kLogin + "," + kDevice), "no channel information answer"},
  };
  for (const BadCapture& c : cases) {
    const fs::path path = WriteFile(std::string(c.name) + ".json", c.text);
    sim::RecorderOptions options = simtest::Options();
    options.replay = path.string();
    try {
      sim::Recorder recorder(options);
      ADD_FAILURE() << c.name << ": loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
          << c.name << ": " << e.what();
    }
    fs::remove(path);
  }
}

TEST(CaptureLoader, RefusesAHugeFileWithoutReadingIt) {
  const fs::path path =
      WriteFile("huge.json", CaptureText(kLogin + "," + kDevice + "," + kChannels));
  fs::resize_file(path, 100u << 20);  // sparse: 100 MB of "answers" at no cost
  try {
    sim::LoadCapture(path.string());
    ADD_FAILURE() << "loaded";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("more than the 64 MiB"), std::string::npos) << e.what();
  }
  fs::remove(path);
}

TEST(CaptureLoader, ProgramExitsBeforeListening) {
  const fs::path path = WriteFile("program.json", "{\"capture_format\":1,");
  const simtest::RunResult run =
      simtest::Run({SIM_TEST_PROGRAM, "--replay", path.string()}, std::chrono::seconds(30));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("capture " + path.string() + ": not valid JSON"), std::string::npos)
      << run.err;
  EXPECT_EQ(run.out.find("ready"), std::string::npos);
  fs::remove(path);
}

TEST(ReplayAnswers, KeyedByPathAndSelectingMembersInCapturedOrder) {
  const std::string ch1 = R"({"data":{"channel":"CH1","page_type":"ChannelConfig"}})";
  const std::string ch2 = R"({"data":{"channel":"CH2","page_type":"ChannelConfig"}})";
  const std::string set1 = R"({"data":{"channel_info":{"CH1":{"fps":25}}}})";
  const sim::Capture capture = sim::ParseCapture(
      CaptureText(kLogin + "," + Exchange("/API/AlarmConfig/Motion/Get", 200, "A", ch1) + "," +
                  Exchange("/API/AlarmConfig/Motion/Get", 200, "B", ch1) + "," +
                  Exchange("/API/AlarmConfig/Motion/Get", 200, "C", ch2) + "," +
                  Exchange("/API/StreamConfig/MainStream/Set", 200, "S", set1) + "," +
                  Exchange("/API/Event/Check", 200, "E1") + "," +
                  Exchange("/API/Event/Check", 200, "E2") + "," +
                  Exchange("/API/Nothing", 404, "N")),
      "table");
  sim::ReplayAnswers answers(capture);
  auto body = [&](const std::string& path, const std::string& request) {
    const auto a = answers.Find(path, request);
    return a ? a->body : std::string("(none)");
  };
  EXPECT_EQ(body("/API/AlarmConfig/Motion/Get", ch1), "A");
  EXPECT_EQ(body("/API/AlarmConfig/Motion/Get", ch2), "C");
  EXPECT_EQ(body("/API/AlarmConfig/Motion/Get", ch1), "B");
  EXPECT_EQ(body("/API/AlarmConfig/Motion/Get", ch1), "B");  // the last one repeats
  EXPECT_EQ(body("/API/AlarmConfig/Motion/Get",
                 R"({"data":{"channel":"CH3","page_type":"ChannelConfig"}})"),
            "(none)");
  // A write with other values finds the write's answer; another channel's does not.
  EXPECT_EQ(
      body("/API/StreamConfig/MainStream/Set", R"({"data":{"channel_info":{"CH1":{"fps":5}}}})"),
      "S");
  EXPECT_EQ(
      body("/API/StreamConfig/MainStream/Set", R"({"data":{"channel_info":{"CH2":{"fps":25}}}})"),
      "(none)");
  EXPECT_EQ(answers.NextEvent()->body, "E1");
  EXPECT_EQ(answers.NextEvent()->body, "E2");
  EXPECT_FALSE(answers.NextEvent().has_value());
  ASSERT_TRUE(answers.errorForm().has_value());
  EXPECT_EQ(answers.errorForm()->status, 404);
}

TEST(ReplayAnswers, PublishedPortsBecomeTheReplaysOwn) {
  const std::string netBase =
      R"({"data":{"port":[{"service":"HTTP","internal_port":80},{"service":"RTSP","internal_port":554,"external_port":554}],"rtsp_url":"rtsp://10.0.0.5:554/ch1","channel_num":554},"result":"success"})";
  Json::Value v = simtest::ParseJsonText(sim::RewritePorts(netBase, 80, 554, 41000, 42000));
  EXPECT_EQ(v["data"]["port"][0]["internal_port"].asInt(), 41000);
  EXPECT_EQ(v["data"]["port"][1]["internal_port"].asInt(), 42000);
  EXPECT_EQ(v["data"]["port"][1]["external_port"].asInt(), 42000);
  EXPECT_EQ(v["data"]["rtsp_url"].asString(), "rtsp://10.0.0.5:42000/ch1");
  EXPECT_EQ(v["data"]["channel_num"].asInt(), 554);  // not a port member
  const std::string state = R"({"data":{"port":{"rtsp":"554,5540"}}})";
  EXPECT_EQ(simtest::ParseJsonText(
                sim::RewritePorts(state, 80, 554, 41000, 42000))["data"]["port"]["rtsp"]
                .asString(),
            "42000,5540");
}

}  // namespace
