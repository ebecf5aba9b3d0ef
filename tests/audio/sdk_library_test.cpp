// The SDK library's login and ability answers against the simulated recorder
// (Sim*: glib, which the library links for GStreamer, is left out of the
// sanitizer runs like the simulator's media suites).
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ipcamx/ks_sdk.h"
#include "recorder_sim/recorder_sim.h"

namespace {

using namespace std::chrono_literals;

// Collects the library's connection messages so that a test can wait for them. The lock guards the
// list between the callback and the waiting test.
struct Messages {
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<Json::Value> list;

  // Static, so that it fits a plain function pointer; the Messages object comes back through the
  // user pointer set at login.
  static void Receive(const char* text, void* user) {
    auto* self = static_cast<Messages*>(user);
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // The parse result is not checked, so a malformed text still counts as a message and shows up
    // in the field checks. Parsing happens before the lock is taken.
    reader->parse(text, text + std::strlen(text), &value, &errors);
    std::lock_guard<std::mutex> guard(self->lock);
    self->list.push_back(value);
    self->arrived.notify_all();
  }
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> guard(lock);
    // The predicate is tested before waiting, so messages that came early are not missed. After
    // ten seconds without enough of them the result is false.
    return arrived.wait_for(guard, 10s, [&] { return list.size() >= count; });
  }
};

// Gives each test a fresh simulated recorder and a fresh device, with the received messages kept
// in the fixture.
class SimSdkLibraryTest : public testing::Test {
 protected:
  void SetUp() override {
    sim::RecorderOptions options;
    options.model = "nvr8-dual";
    options.modelsDir = AURELCAST_MODELS_DIR;
    recorder = std::make_unique<sim::Recorder>(options);
    recorder->Start();
    device = ks_create_device();
  }
  void TearDown() override {
    // Runs even when the test has logged out itself. The device is destroyed while the recorder is
    // still running and the message list still exists.
    ks_device_logout(device);
    EXPECT_EQ(ks_destroy_device(device), 0);
    recorder->Stop();
  }

  void Login(const std::string& password) {
    // Built in a member because the block only points at the text, which then stays valid after
    // this helper returns. The port is the one the simulator reports.
    json = "{\"ip or id\":\"127.0.0.1\",\"port\":" + std::to_string(recorder->httpPort()) +
           ",\"user\":\"admin\",\"password\":\"" + password + "\"}";
    KSLoginParam block;
    std::memset(&block, 0, sizeof(block));
    block.device = device;
    block.json = json.c_str();
    block.connection = Messages::Receive;
    block.user = &messages;
    ASSERT_EQ(ks_device_login_ex(&block), 0);
  }

  std::unique_ptr<sim::Recorder> recorder;
  void* device = nullptr;
  std::string json;
  Messages messages;
};

TEST_F(SimSdkLibraryTest, LoginReportsConnectingThenSuccessWithInfoAndAbilitiesFollowTheChannel) {
  Login("admin");
  // The list is indexed right after this, so a timeout must end the test here.
  ASSERT_TRUE(messages.WaitFor(2));
  EXPECT_EQ(messages.list[0]["status"].asString(), "connecting");
  const Json::Value& success = messages.list[1];
  EXPECT_EQ(success["status"].asString(), "success");
  EXPECT_EQ(success["info"]["ip"].asString(), "127.0.0.1");
  EXPECT_EQ(success["info"]["port"].asInt(), recorder->httpPort());
  EXPECT_FALSE(success["info"]["token"].asString().empty());
  EXPECT_FALSE(success["info"]["cookie"].asString().empty());

  // nvr8-dual: CH1 talks half duplex, CH2 not at all.
  EXPECT_EQ(ks_has_ability(device, R"({"channel":0,"term":"talk to channel half duplex"})"), 1);
  EXPECT_EQ(ks_has_ability(device, R"({"channel":0,"term":"talk to channel full duplex"})"), 0);
  EXPECT_EQ(ks_has_ability(device, R"({"channel":1,"term":"talk to channel half duplex"})"), 0);
  // A channel number far beyond the model's and a text that is not JSON both answer 0, like an
  // ability that is absent.
  EXPECT_EQ(ks_has_ability(device, R"({"channel":99,"term":"talk to device"})"), 0);
  EXPECT_EQ(ks_has_ability(device, "not json"), 0);
  // The second channel has no talk, so starting it gives a null handle.
  EXPECT_EQ(ks_start_talk_to_channel(device, R"({"channel":1,"talk mode":"half duplex"})", nullptr,
                                     nullptr),
            nullptr);

  ks_device_logout(device);
  // Channel 0 answered 1 to this same question before the logout, so the 0 comes from the ended
  // login.
  EXPECT_EQ(ks_has_ability(device, R"({"channel":0,"term":"talk to channel half duplex"})"), 0);
}

// Each talk start logs the library in; a session left behind by every cycle
// soon fills the recorder's table and it refuses the host.
TEST_F(SimSdkLibraryTest, EveryLoginIsLoggedOutAtLogoutOrAtTheDevicesDestruction) {
  for (const bool viaLogout : {true, false, true}) {
    ks_device_logout(device);
    ks_destroy_device(device);
    device = ks_create_device();
    messages.list.clear();
    Login("admin");
    ASSERT_TRUE(messages.WaitFor(2));
    ASSERT_EQ(messages.list[1]["status"].asString(), "success");
    EXPECT_EQ(recorder->liveSessions(), 1);
    if (viaLogout) {
      EXPECT_EQ(ks_device_logout(device), 0);
    } else {
      EXPECT_EQ(ks_destroy_device(device), 0);
      device = ks_create_device();
    }
    EXPECT_EQ(recorder->liveSessions(), 0) << "via logout " << viaLogout;
  }
  size_t logins = 0;
  size_t logouts = 0;
  for (const sim::LoggedRequest& r : recorder->requestLog()) {
    if (r.status != 200) continue;
    logins += r.path == "/API/Web/Login" ? 1 : 0;
    logouts += r.path == "/API/Web/Logout" ? 1 : 0;
  }
  EXPECT_EQ(logins, 3u);
  EXPECT_EQ(logouts, 3u);
}

// The login call itself still returns 0 with a wrong password; the refusal arrives only as the
// second message.
TEST_F(SimSdkLibraryTest, ARefusedPasswordIsReportedAsAFailure) {
  Login("wrong");
  ASSERT_TRUE(messages.WaitFor(2));
  EXPECT_EQ(messages.list[0]["status"].asString(), "connecting");
  EXPECT_EQ(messages.list[1]["status"].asString(), "failed");
  EXPECT_EQ(ks_has_ability(device, R"({"channel":0,"term":"talk to channel half duplex"})"), 0);
}

TEST(SdkLibraryCallsTest, UnusableArgumentsAreRefused) {
  EXPECT_EQ(ks_device_login_ex(nullptr), -1);
  KSLoginParam block;
  // Zeroing leaves all pointers null, so the first call fails without a device and each later step
  // adds fields.
  std::memset(&block, 0, sizeof(block));
  EXPECT_EQ(ks_device_login_ex(&block), -1);  // no device
  void* device = ks_create_device();
  block.device = device;
  block.json = "{\"port\":80}";
  block.connection = Messages::Receive;
  // Device, callback and port are now present, which leaves the missing address as the reason for
  // the refusal.
  EXPECT_EQ(ks_device_login_ex(&block), -1);  // no address
  EXPECT_EQ(ks_stop_talk(nullptr), -1);
  // Logging out a device that was never logged in succeeds.
  EXPECT_EQ(ks_device_logout(device), 0);
  EXPECT_EQ(ks_destroy_device(device), 0);
}

}  // namespace
