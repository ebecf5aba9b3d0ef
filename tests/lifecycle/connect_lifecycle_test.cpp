// A connection's life against a simulated recorder and against scripted
// answers: the outcome reaches the host once, releases end within bounds.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "answers.h"
#include "conn_info_builder.h"
#include "core/device_data_file.h"
#include "core/kestrion_core.h"
#include "debug_log_capture.h"
#include "entry/ipcam_app.h"
#include "events/ks_event_handler.h"
#include "recorder_fixture.h"
#include "recorder_sim/recorder_sim.h"

namespace {

using namespace std::chrono_literals;

// Pointers as the callback received them, not owned. On success the capability lies inside the
// core, so it may be read only until Disconnect frees that core.
struct Outcome {
  int32_t result;
  IIPCamXObject* object;
  DeviceCapability* capability;
};

// Collects the reports made on the worker thread for the test thread to read. It keeps a list
// rather than the last value, so that a second report shows up in the count.
class RecordingConnCallback final : public IIPCamXConnCallback {
 public:
  int32_t OnConnectResult(int32_t result, int32_t, IIPCamXObject* object,
                          DeviceCapability* capability) override {
    std::lock_guard<std::mutex> guard(lock_);
    outcomes_.push_back({result, object, capability});
    cond_.notify_all();
    return 0;
  }
  bool WaitForOutcome(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(lock_);
    // The predicate also covers an outcome that arrived before the wait began, and spurious
    // wake-ups; false means the timeout passed with no outcome.
    return cond_.wait_for(guard, timeout, [this] { return !outcomes_.empty(); });
  }
  std::vector<Outcome> Outcomes() {
    std::lock_guard<std::mutex> guard(lock_);
    // Copied under the lock, since a further report may still append.
    return outcomes_;
  }

 private:
  std::mutex lock_;
  std::condition_variable cond_;
  std::vector<Outcome> outcomes_;
};

// For what only shows in the log: bounded, checking every millisecond.
template <typename Predicate>
bool WaitUntil(Predicate done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

sim::RecorderOptions SimOptions(const std::string& model = "nvr8-dual") {
  sim::RecorderOptions options;
  // Takes the name of a model in the models folder or, as the alarm count test does, the path of a
  // file.
  options.model = model;
  options.modelsDir = AURELCAST_MODELS_DIR;
  return options;
}

IPCamXConnInfo SimConnInfo(const sim::Recorder& recorder, const char* token, uint32_t type = 4) {
  IPCamXConnInfo info = MakeConnInfo(recorder.httpPort(), token, type);
  std::strcpy(info.szPassword, "admin");
  // Expected when the token names no camera; it differs from the 2 that CH3_1 gives, so a fallback
  // cannot pass for a match.
  info.nDefaultChannel = 5;
  return info;
}

// Holds the app that owns the connections and the callback they report to. Members are destroyed
// in reverse order: log_ outlives app_, but callback_ goes before it, so connections that use it
// are to be released before the test ends.
class ConnectLifecycleTest : public testing::Test {
 protected:
  // Connects and waits for the one outcome; returns the index.
  int32_t ConnectAndWait(const IPCamXConnInfo& info) {
    IIPCamXObject* root = nullptr;
    const int32_t index = app_.Connect(&info, &callback_, &root);
    EXPECT_GE(index, 0);
    EXPECT_TRUE(callback_.WaitForOutcome(20s));
    root_ = root;
    return index;
  }

  DebugLogCapture log_;
  CIPCam_KestrionApp app_;
  RecordingConnCallback callback_;
  IIPCamXObject* root_ = nullptr;
};

TEST_F(ConnectLifecycleTest, SuccessReportsTheRootAndCapabilityOnceAndPicksTheChannel) {
  sim::Recorder recorder(SimOptions());
  recorder.Start();
  struct Case {
    const char* token;
    int32_t channel;
  };
  // Token numbers start at 1 and channels at 0: CH3_1 selects channel 2. CH99_0 lies beyond the
  // eight cameras, so the default 5 stays and the log line checked at the end is written.
  for (const Case c : {Case{"CH3_1", 2}, Case{"CH99_0", 5}}) {
    RecordingConnCallback callback;
    IIPCamXObject* root = nullptr;
    // Makes the count of network state requests one per connect instead of a running total.
    recorder.ClearRequestLog();
    const IPCamXConnInfo info = SimConnInfo(recorder, c.token);
    const int32_t index = app_.Connect(&info, &callback, &root);
    ASSERT_TRUE(callback.WaitForOutcome(20s));
    CKestrionCore* core = app_.CoreAt(index);
    // The model publishes no RTSP URL, so the network state is asked, once.
    size_t stateQueries = 0;
    for (const sim::LoggedRequest& r : recorder.requestLog()) {
      if (r.path == "/API/SystemInfo/Network/Get") ++stateQueries;
    }
    EXPECT_EQ(stateQueries, 1u) << c.token;
    const auto outcomes = callback.Outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result, 0);
    EXPECT_EQ(outcomes[0].object, root);
    EXPECT_EQ(outcomes[0].capability, &core->Capability());
    EXPECT_EQ(core->Capability().num_camera, 8);
    EXPECT_EQ(core->CameraIndex(), c.channel) << c.token;
    EXPECT_TRUE(core->Connected());
    app_.Disconnect(index);
    EXPECT_EQ(callback.Outcomes().size(), 1u);
  }
  EXPECT_TRUE(log_.Contains(">>NorVARUvuzEzu<< CONNECT can't find cam index by token\n"));
}

TEST_F(ConnectLifecycleTest, RegistrationFollowsTheConnectionType) {
  sim::Recorder recorder(SimOptions());
  recorder.Start();
  struct Case {
    uint32_t type;
    const char* token;
    size_t items;
    const char* line;
  };
  // Without a token, type 0 does not reach AddConnection. With one, type 5 reaches it but leaves
  // no item behind, while types 0 and 4 add one.
  for (const Case c :
       {Case{0, nullptr, 0, "ERM NO DO AddConnection"}, Case{5, "CH1_0", 0, "B4 AddConnection"},
        Case{0, "CH1_0", 1, "B4 AddConnection"}, Case{4, "CH1_0", 1, "B4 AddConnection"}}) {
    // Captured per case, because the awaited CONNECT-8 line is the same in all of them.
    DebugLogCapture log;
    RecordingConnCallback callback;
    IIPCamXObject* root = nullptr;
    const IPCamXConnInfo info = SimConnInfo(recorder, c.token, c.type);
    const int32_t index = app_.Connect(&info, &callback, &root);
    ASSERT_TRUE(callback.WaitForOutcome(20s));
    ASSERT_EQ(callback.Outcomes().at(0).result, 0);
    // The registration follows the report on the worker thread.
    ASSERT_TRUE(WaitUntil([&] { return log.Contains("CONNECT-8"); })) << "type " << c.type;
    EXPECT_EQ(CKSEventHandler::ItemCount(), c.items) << "type " << c.type;
    EXPECT_TRUE(log.Contains(c.line)) << "type " << c.type;
    app_.Disconnect(index);
    EXPECT_EQ(CKSEventHandler::ItemCount(), 0u);
  }
}

TEST_F(ConnectLifecycleTest, ModelCodesInAnyCaseClearTheAlarmCounts) {
  std::ifstream in(std::string(AURELCAST_MODELS_DIR) + "/nvr8-dual.json");
  std::stringstream text;
  text << in.rdbuf();
  std::string model = text.str();
  const std::string type = "\"NVR-8D\"";
  // If the model file stops containing this type, find returns npos and replace throws
  // std::out_of_range, so the test cannot go on with an unaltered model.
  model.replace(model.find(type), type.size(), "\"NR-THD6544-x\"");
  const std::string path = testing::TempDir() + "/lifecycle-thd6544.json";
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // recorder is given its path.
  std::ofstream(path) << model;

  sim::Recorder recorder(SimOptions(path));
  recorder.Start();
  const int32_t index = ConnectAndWait(SimConnInfo(recorder, "CH1_0"));
  ASSERT_EQ(callback_.Outcomes().at(0).result, 0);
  const DeviceCapability& cap = app_.CoreAt(index)->Capability();
  EXPECT_EQ(cap.wAlarmInCount, 0);
  EXPECT_EQ(cap.wAlarmOutCount, 0);
  app_.Disconnect(index);
  std::remove(path.c_str());
}

// A recorder whose alarm-input answer fills the answer buffer with 50,000
// inputs: the map keeps what the records hold, and the mode-6 connect and
// its file stay ordinary.
TEST_F(ConnectLifecycleTest, AHugeAlarmInputMapLeavesTheConnectAndItsFileOrdinary) {
  const std::string folder = testing::TempDir() + "/lifecycle-appdata";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // Has to be set before the connect, so that the data file lands in the emptied folder and its
  // existence proves that this run wrote it.
  setenv("AURELCAST_COMMON_APPDATA", folder.c_str(), 1);
  sim::Recorder recorder(SimOptions());
  recorder.Start();
  std::string members;
  for (int n = 1; n <= 50000; ++n) {
    if (!members.empty()) members += ",";
    members += "\"" + std::to_string(n) + "\":0";
  }
  sim::Fault fault;
  fault.path = "/API/AlarmConfig/IO/Get";
  fault.body = R"({"result":"success","data":{"channel_info":{)" + members + "}}}";
  recorder.AddFault(fault);

  IPCamXConnInfo info = SimConnInfo(recorder, "CH1_0");
  info.ulConnectMode = 6;
  const int32_t index = ConnectAndWait(info);
  ASSERT_EQ(callback_.Outcomes().at(0).result, 0);
  // The outcome is reported before the worker has finished, so the file is looked at only after
  // this later line.
  ASSERT_TRUE(WaitUntil([&] { return log_.Contains("CONNECT-8"); }));
  CKestrionCore* core = app_.CoreAt(index);
  EXPECT_EQ(core->AlarmInputCount(), kMaxAlarmInputs);
  EXPECT_EQ(core->Capability().wAlarmInCount, 0);  // 4 inputs reported, 256 mapped
  const std::string file = core->DeviceDataFilePath();
  ASSERT_TRUE(std::filesystem::exists(file));
  // The size is worked out from the capped number of inputs, not from the 50,000 in the answer.
  EXPECT_EQ(std::filesystem::file_size(file),
            devicedata::FileSize(core->ProfileCount(), core->ChannelTable()->dwTotalCam,
                                 kMaxAlarmInputs));
  app_.Disconnect(index);
  std::filesystem::remove_all(folder);
}

TEST_F(ConnectLifecycleTest, RefusedLoginsReportTheirCodeOnce) {
  struct Case {
    int status;
    const char* body;
    bool firstLogin;
    int32_t result;
  };
  // The first body mixes upper and lower case and gives 3. The second holds the same words with
  // error at position 0 and gives 1. The last has the first login flag set beside a status of 500
  // and gives 10.
  for (const Case c : {Case{401, "{\"result\":\"wrong Password ERROR\"}", false, 3},
                       // a word at the very start does not count
                       Case{401, "error: wrong password", false, 1}, Case{401, "error", false, 1},
                       Case{500, "busy", true, 10}}) {
    fixture::RecorderFixture recorder;
    recorder.SetAnswer("/API/Web/Login", Reply(c.body, c.status));
    if (c.firstLogin) {
      recorder.SetAnswer("/API/Login/Range",
                         Reply(R"({"result":"success","data":{"first_login_flag":true}})"));
    }
    RecordingConnCallback callback;
    IIPCamXObject* root = nullptr;
    const IPCamXConnInfo info = MakeConnInfo(recorder.port());
    const int32_t index = app_.Connect(&info, &callback, &root);
    ASSERT_TRUE(callback.WaitForOutcome(20s));
    const auto outcomes = callback.Outcomes();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0].result, c.result) << c.body;
    EXPECT_EQ(outcomes[0].object, nullptr);
    EXPECT_EQ(outcomes[0].capability, nullptr);
    app_.Disconnect(index);
  }
}

// Lets a scripted connect get past the login, so that the tests below can fail or stall a later
// request.
fixture::Answer LoginAccepted() {
  fixture::Answer a = Reply(R"({"result":"success"})");
  a.headers = {{"X-csrftoken", "tok"}, {"Set-Cookie", "sid=1; path=/"}};
  return a;
}

TEST_F(ConnectLifecycleTest, DeviceQueryFailureIsReportedAfterTheProfileList) {
  fixture::RecorderFixture recorder;
  recorder.SetAnswer("/API/Web/Login", LoginAccepted());
  recorder.SetAnswer("/API/Login/DeviceInfo/Get", Reply("", 500));
  const int32_t index = ConnectAndWait(MakeConnInfo(recorder.port()));
  const auto outcomes = callback_.Outcomes();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].result, 1);
  // A failed connect keeps its core until Disconnect, so it can still be asked here.
  EXPECT_FALSE(app_.CoreAt(index)->Connected());
  app_.Disconnect(index);
}

TEST_F(ConnectLifecycleTest, ReleaseOfAStalledConnectEndsWithoutSuccess) {
  for (const char* stalled : {"/API/Web/Login", "/API/Login/DeviceInfo/Get"}) {
    fixture::RecorderFixture recorder;
    recorder.SetAnswer("/API/Web/Login", LoginAccepted());
    recorder.SetAnswer(stalled, Behave(fixture::Answer::Mode::kNoAnswer));
    RecordingConnCallback callback;
    IIPCamXObject* root = nullptr;
    IPCamXConnInfo info = MakeConnInfo(recorder.port());
    // Well above the 20000 the test waits for requests, so that the release, and not a timeout,
    // ends the stalled call.
    info.ulHttpTimeOut = 50000;
    const int32_t index = app_.Connect(&info, &callback, &root);
    // Character 5 is W in /API/Web/Login and L in /API/Login/DeviceInfo/Get. The counts 1 and 3
    // wait until the stalled request has arrived, so the release happens while it is pending.
    ASSERT_TRUE(recorder.WaitForRequests(stalled[5] == 'W' ? 1 : 3, 20000));
    app_.Disconnect(index);
    EXPECT_EQ(app_.CoreAt(index), nullptr) << "the worker ended and the core was freed";
    // No report at all is accepted too; what must not come is a success or a second report.
    for (const Outcome& o : callback.Outcomes()) EXPECT_NE(o.result, 0) << stalled;
    EXPECT_LE(callback.Outcomes().size(), 1u);
  }
  EXPECT_FALSE(log_.Contains("deadlock"));
}

}  // namespace
