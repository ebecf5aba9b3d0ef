// ipcamx-probe capture against recorder-sim: the capture replays to the
// same check on every bundled model, holds no credential, token or cookie
// (and with --anonymize none of the recorder's identities), refuses a wrong
// password as the recorder did, and marks what a faulty recorder broke.
// Named Sim* like the other suites that run the simulator's media, which
// the sanitizer runs leave out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "capture_file.h"
#include "probe_run.h"
#include "recorder_sim/recorder_sim.h"
#include "sim_test_support.h"

namespace {

namespace fs = std::filesystem;
using probe_run::Has;
using probe_run::Probe;

constexpr char kSecret[] = "Zq8-capture-secret";
constexpr int kExitIncomplete = 6;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

fs::path Folder(const std::string& name) {
  const fs::path folder =
      fs::temp_directory_path() / ("capture-e2e-" + name + "-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  return folder;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Dump(const ChildResult& run) {
  return "exit " + std::to_string(run.exitCode) + "\n" +
         run.out.substr(run.out.size() > 6000 ? run.out.size() - 6000 : 0) + "\n" +
         run.err.substr(run.err.size() > 3000 ? run.err.size() - 3000 : 0);
}

// A recorder of the test's own, captured through the probe.
class SimCaptureOfRecorder : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::RecorderOptions options = simtest::Options("nvr8-dual");
    options.password = kSecret;
    options.eventHold = std::chrono::milliseconds(500);
    recorder_ = std::make_unique<sim::Recorder>(options);
    recorder_->Start();
    folder_ = Folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    recorder_->Stop();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  ChildResult Capture(const fs::path& out, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {
        "capture",    "--host",    "127.0.0.1", "--port",     std::to_string(recorder_->httpPort()),
        "--password", kSecret,     "--out",     out.string(), "--channels",
        "1",          "--seconds", "1"};
    args.insert(args.end(), extra.begin(), extra.end());
    return Probe(args, {{"AURELCAST_COMMON_APPDATA", folder_.string()}});
  }

  std::unique_ptr<sim::Recorder> recorder_;
  fs::path folder_;
};

TEST_F(SimCaptureOfRecorder, HoldsNoCredentialTokenOrCookie) {
  const fs::path file = folder_ / "capture.json";
  const ChildResult run = Capture(file);
  ASSERT_EQ(run.exitCode, 0) << Dump(run);
  const std::string text = ReadText(file);
  EXPECT_FALSE(Has(text, kSecret));
  EXPECT_FALSE(Has(run.out, kSecret));
  std::set<std::string> issued;
  for (const sim::LoggedRequest& r : recorder_->requestLog()) {
    for (const auto& [name, value] : r.headers) {
      if (value.empty()) continue;
      if (Lower(name) == "x-csrftoken") issued.insert(value);
      if (Lower(name) == "cookie") issued.insert(value.substr(value.find('=') + 1));
    }
  }
  ASSERT_FALSE(issued.empty());
  for (const std::string& secret : issued) EXPECT_FALSE(Has(text, secret)) << secret;
  EXPECT_TRUE(Has(text, "Digest [redacted]"));
  // What the file says about itself.
  const sim::Capture capture = sim::LoadCapture(file.string());
  EXPECT_FALSE(capture.probeVersion.empty());
  EXPECT_FALSE(capture.pluginVersion.empty());
  EXPECT_EQ(capture.capturedAt.size(), 20u) << capture.capturedAt;
  EXPECT_TRUE(capture.complete);
}

TEST_F(SimCaptureOfRecorder, AnonymizedHoldsNoneOfTheRecordersIdentities) {
  const simtest::Session session =
      simtest::Login(recorder_->httpPort(), simtest::Auth::kDigest, kSecret);
  ASSERT_EQ(session.status, 200);
  std::vector<std::string> identities = {"127.0.0.1", "NVR 8"};
  const simtest::HttpReply channels =
      simtest::Api(recorder_->httpPort(), session, "/API/Login/ChannelInfo/Get");
  for (const Json::Value& item : channels.json["data"]["channel_param"]["items"]) {
    identities.push_back(item["channel_name"].asString());
  }
  const simtest::HttpReply device =
      simtest::Api(recorder_->httpPort(), session, "/API/SystemInfo/Base/Get");
  const std::string mac = device.json["data"]["mac_addr"].asString();
  ASSERT_EQ(mac.size(), 17u);
  std::string bare;
  for (char c : mac) {
    if (c != ':') bare += c;
  }
  std::string dashed = mac;
  std::replace(dashed.begin(), dashed.end(), ':', '-');
  for (const std::string& form : {mac, bare, dashed}) {
    identities.push_back(Upper(form));
    identities.push_back(Lower(form));
  }

  const fs::path file = folder_ / "anonymized.json";
  const ChildResult run = Capture(file, {"--anonymize"});
  ASSERT_EQ(run.exitCode, 0) << Dump(run);
  const std::string text = ReadText(file);
  ASSERT_TRUE(Has(text, "\"anonymized\" : true"));
  for (const std::string& identity : identities) {
    EXPECT_FALSE(Has(text, identity)) << identity;
  }
  EXPECT_FALSE(Has(text, kSecret));
  // The stand-ins replay.
  sim::RecorderOptions options = simtest::Options();
  options.replay = file.string();
  sim::Recorder replay(options);
  replay.Start();
  const simtest::Session login = simtest::Login(replay.httpPort(), simtest::Auth::kDigest);
  ASSERT_EQ(login.status, 200);
  const simtest::HttpReply info =
      simtest::Api(replay.httpPort(), login, "/API/SystemInfo/Base/Get");
  EXPECT_EQ(info.json["data"]["mac_addr"].asString().rfind("02:00:00:00:00:", 0), 0u) << info.body;
}

TEST_F(SimCaptureOfRecorder, ReplayRefusesAWrongPasswordAsTheRecorderDid) {
  const fs::path file = folder_ / "capture.json";
  const ChildResult run = Capture(file);
  ASSERT_EQ(run.exitCode, 0) << Dump(run);
  const simtest::Session original =
      simtest::Login(recorder_->httpPort(), simtest::Auth::kDigest, "not-the-password");

  sim::RecorderOptions options = simtest::Options();  // the replay's own account
  options.replay = file.string();
  options.auth = sim::AuthScheme::kBasic;  // the captured scheme wins
  sim::Recorder replay(options);
  replay.Start();
  const simtest::Session refused =
      simtest::Login(replay.httpPort(), simtest::Auth::kDigest, "not-the-password");
  EXPECT_EQ(refused.status, original.status);
  EXPECT_EQ(refused.body, original.body);
  const simtest::Session accepted = simtest::Login(replay.httpPort(), simtest::Auth::kDigest);
  ASSERT_EQ(accepted.status, 200);

  // Captured paths answer as the recorder did; a path never captured shows as a gap.
  for (const char* path : {"/API/Login/DeviceInfo/Get", "/API/AlarmConfig/IO/Get"}) {
    const simtest::Session own =
        simtest::Login(recorder_->httpPort(), simtest::Auth::kDigest, kSecret);
    EXPECT_EQ(simtest::Api(replay.httpPort(), accepted, path).json,
              simtest::Api(recorder_->httpPort(), own, path).json)
        << path;
  }
  EXPECT_EQ(simtest::Api(replay.httpPort(), accepted, "/API/Never/Captured").status, 404);
  // Sessions stay the replay's own.
  EXPECT_EQ(simtest::Api(replay.httpPort(), simtest::Session{}, "/API/Login/DeviceInfo/Get").status,
            401);
}

struct RecorderFault {
  const char* name;
  sim::Fault fault;
  std::vector<std::string> args;
};

sim::Fault OneFault(const std::string& path) {
  sim::Fault fault;
  fault.path = path;
  fault.times = 1;
  return fault;
}

TEST_F(SimCaptureOfRecorder, AFaultyRecorderLeavesAMarkedIncompleteCapture) {
  sim::Fault reset = OneFault("/API/ChannelConfig/Color/Get");
  reset.reset = true;
  sim::Fault cut = OneFault("/API/ChannelConfig/Color/Get");
  cut.cutBody = 5;
  // A stalled connect ends at the probe's connect time-out, when the plug-in gives it up.
  sim::Fault stall = OneFault("/API/Login/DeviceInfo/Get");
  stall.stall = true;
  for (const RecorderFault& c : {RecorderFault{"reset", reset, {}}, RecorderFault{"cut", cut, {}},
                                 RecorderFault{"stall", stall, {"--timeout-ms", "3000"}}}) {
    recorder_->ClearFaults();
    recorder_->AddFault(c.fault);
    const fs::path file = folder_ / (std::string(c.name) + ".json");
    const ChildResult run = Capture(file, c.args);
    EXPECT_EQ(run.exitCode, kExitIncomplete) << c.name << "\n" << Dump(run);
    EXPECT_TRUE(Has(run.out, "failed: POST " + c.fault.path)) << c.name;
    const sim::Capture capture = sim::LoadCapture(file.string());  // what it saw is kept
    EXPECT_FALSE(capture.complete);
    size_t failed = 0;
    for (const sim::CaptureExchange& x : capture.exchanges) {
      if (x.path == c.fault.path && !x.failed.empty()) ++failed;
    }
    EXPECT_EQ(failed, 1u) << c.name;
  }
  recorder_->ClearFaults();
}

// The codec and size of each video row ("H.264 1280x720, first key frame ...").
std::map<std::string, std::string> StreamsOf(const fs::path& report) {
  std::map<std::string, std::string> streams;
  const Json::Value root = simtest::ParseJsonText(ReadText(report));
  for (const Json::Value& row : root["checks"]) {
    const std::string name = row["name"].asString();
    if (name.rfind("video ", 0) != 0) continue;
    const std::string figure = row["figure"].asString();
    streams[name] = figure.substr(0, figure.find(','));
  }
  return streams;
}

// Both reports agree on every row, and the replay's streams are encoded as
// the recorder's were. Whether a video row decoded a picture within its
// seconds depends on the machine's load, so those rows are compared by
// their streams.
void ExpectSameCheck(const fs::path& original, const fs::path& replayed) {
  const ChildResult compared =
      RunChild({AURELCAST_COMPARE_CHECK, "--ignore", "video", original.string(), replayed.string()},
               {}, 30000);
  EXPECT_EQ(compared.exitCode, 0) << compared.out << compared.err;
  const std::map<std::string, std::string> streams = StreamsOf(original);
  EXPECT_FALSE(streams.empty());
  EXPECT_EQ(streams, StreamsOf(replayed));
}

// The loop closed: check on a bundled model and on its replayed capture
// report the same.
TEST(SimCaptureRoundTrip, ReplayChecksAsTheModelOnEveryBundledModel) {
  const fs::path folder = Folder("round-trip");
  const std::map<std::string, std::string> env = {{"AURELCAST_COMMON_APPDATA", folder.string()}};
  for (const std::string& model : probe_run::BundledModels()) {
    SCOPED_TRACE(model);
    const fs::path capture = folder / (model + "-capture.json");
    const ChildResult captured = Probe({"capture", "--model", model, "--out", capture.string(),
                                        "--channels", "1", "--seconds", "1"},
                                       env);
    ASSERT_EQ(captured.exitCode, 0) << Dump(captured);
    const fs::path original = folder / (model + "-model.json");
    const fs::path replayed = folder / (model + "-replay.json");
    for (const auto& [source, report] :
         {std::pair{model, original}, std::pair{capture.string(), replayed}}) {
      const ChildResult check = Probe({"check", "--model", source, "--json", report.string(),
                                       "--channels", "1", "--seconds", "2"},
                                      env);
      ASSERT_TRUE(fs::exists(report)) << Dump(check);
    }
    ExpectSameCheck(original, replayed);
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

// A capture kept in the repository (format 1, dvr4-single, trimmed to one of
// each distinct exchange) still replays to the model's own check.
TEST(SimCheckedInCapture, ReplaysToTheModelsCheck) {
  const fs::path folder = Folder("checked-in");
  const std::map<std::string, std::string> env = {{"AURELCAST_COMMON_APPDATA", folder.string()}};
  const fs::path original = folder / "model.json";
  const fs::path replayed = folder / "replay.json";
  for (const auto& [source, report] :
       {std::pair<std::string, fs::path>{"dvr4-single", original},
        std::pair<std::string, fs::path>{AURELCAST_CAPTURES_DIR "/dvr4-single.json", replayed}}) {
    const ChildResult check = Probe({"check", "--model", source, "--json", report.string(),
                                     "--channels", "1", "--seconds", "2"},
                                    env);
    ASSERT_TRUE(fs::exists(report)) << Dump(check);
  }
  ExpectSameCheck(original, replayed);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace
