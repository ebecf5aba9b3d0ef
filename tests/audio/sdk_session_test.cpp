// The device SDK session table against a scripted SDK: the texts it hands
// over, the connection messages, talk start, logout and their ordering.
#include <gtest/gtest.h>
#include <json/json.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/ks_sdk_dll.h"
#include "debug_log_capture.h"

namespace {

// What the scripted SDK saw and answers; one test at a time uses it.
struct FakeSdk {
  // Guards calls alone, which a test may read while another thread is inside a fake function. The
  // other fields are used without it, so set them before the call that reads them.
  std::mutex lock;
  std::vector<std::string> calls;
  std::string loginJson;
  KSLoginParam block{};
  std::string abilityJson;
  std::string talkJson;
  uint8_t ability = 1;
  bool talkStarts = true;
  int talkCount = 0;
  // When set, ks_get_device_type waits until `release` is signalled.
  bool holdDeviceType = false;
  // Set by the device_type function when holdDeviceType is on. A promise can be set only once, so
  // a test that holds may let just one device_type call through.
  std::promise<void> inDeviceType;
  std::shared_future<void> release;

  void Call(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock);
    calls.push_back(name);
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> guard(lock);
    return calls;
  }
};

// The fake functions are lambdas without captures, as plain function pointers need, so they reach
// the current test's FakeSdk through this pointer. SetUp sets it and TearDown clears it.
FakeSdk* g_sdk = nullptr;
int g_device = 0;
// Only the addresses matter: a talk handle points into this array, and its position gives the
// number in "stop_talk:N".
int g_talks[16];

// The entries are matched to the members of KSSDKApi by position, so they must keep that struct's
// order.
const KSSDKApi kFakeApi{
    [] {
      g_sdk->Call("create");
      return static_cast<void*>(&g_device);
    },
    [](void* block) {
      g_sdk->Call("login_ex");
      // The copy outlives the call, which lets Deliver use the connection callback and its user
      // pointer later.
      g_sdk->block = *static_cast<KSLoginParam*>(block);
      g_sdk->loginJson = g_sdk->block.json;
      g_sdk->block.json = nullptr;  // valid only during the call
      return int32_t{0};
    },
    [](void*) {
      g_sdk->Call("device_type");
      if (g_sdk->holdDeviceType) {
        // The call is already recorded and the lock released here, so a test can still read
        // Calls() while this thread waits.
        g_sdk->inDeviceType.set_value();
        g_sdk->release.wait();
      }
      return int32_t{1};
    },
    [](void*, const char* json) {
      g_sdk->Call("has_ability");
      g_sdk->abilityJson = json;
      return g_sdk->ability;
    },
    [](void*, const char* json, KSTalkCallback, void*) -> void* {
      g_sdk->Call("start_talk");
      g_sdk->talkJson = json;
      if (!g_sdk->talkStarts) return nullptr;
      // The first start returns &g_talks[0], the second &g_talks[1], and after 16 starts the
      // handles repeat. A refused start returns above and uses up no number.
      return &g_talks[g_sdk->talkCount++ % 16];
    },
    [](void* talk) {
      g_sdk->Call("stop_talk:" + std::to_string(static_cast<int*>(talk) - g_talks));
      return int32_t{0};
    },
    [](void*) {
      g_sdk->Call("logout");
      return int32_t{0};
    },
    [](void*) {
      g_sdk->Call("destroy");
      return int32_t{0};
    },
};

// The result of the parse is not checked, so text that does not parse shows up only through the
// values the caller compares.
Json::Value Parse(const std::string& text) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  reader->parse(text.data(), text.data() + text.size(), &root, &errors);
  return root;
}

class SdkSessionTest : public testing::Test {
 protected:
  void SetUp() override { g_sdk = &sdk; }
  // Runs before the members are destroyed, so the fake functions must not be called from here on.
  void TearDown() override { g_sdk = nullptr; }

  // Init and Login of channel 4 with talk flags; the SDK's calls cleared.
  void LoggedIn(uint32_t flags = 1) {
    table.Init(4, flags);
    table.Login(4, L"10.0.0.5", 8080, L"user", L"pass");
    std::lock_guard<std::mutex> guard(sdk.lock);
    sdk.calls.clear();
  }
  // Needs an earlier Login, which fills sdk.block. The block stays filled after a logout, so a
  // test can also send a message that comes too late.
  void Deliver(const char* message) { sdk.block.connection(message, sdk.block.user); }

  FakeSdk sdk;
  DebugLogCapture log;
  CKSSDKDll table{kFakeApi};
};

TEST(SdkTextsTest, TalkFlagsChooseTermAndMode) {
  struct Case {
    uint32_t flags;
    const char* term;
    const char* mode;
  };
  // 3 and 2 share bit 1 and expect half duplex. 0xFFFF has that bit as well but expects full
  // duplex and the device term, so it is a case of its own and not a sum of bits.
  const Case cases[] = {{1, "talk to channel full duplex", "full duplex"},
                        {3, "talk to channel half duplex", "half duplex"},
                        {2, "talk to channel half duplex", "half duplex"},
                        {0xFFFF, "talk to device", "full duplex"}};
  for (const Case& c : cases) {
    const Json::Value ability = Parse(CKSSDKDll::AbilityJson(4, c.flags));
    const Json::Value talk = Parse(CKSSDKDll::TalkJson(4, c.flags));
    EXPECT_EQ(ability["channel"].asUInt(), 4u) << c.flags;
    EXPECT_TRUE(ability["channel"].isUInt());
    EXPECT_EQ(ability["term"].asString(), c.term) << c.flags;
    EXPECT_EQ(talk["talk mode"].asString(), c.mode) << c.flags;
    EXPECT_EQ(talk["channel"].asUInt(), 4u);
  }
}

TEST_F(SdkSessionTest, LoginHandsTheAccountAndTheEntryToTheSdk) {
  table.Init(4, 1);
  table.Login(4, L"10.0.0.5", 8080, L"user", L"pass");
  // A logout goes to the new device before login_ex even on a first login. Comparing the whole
  // list also shows that nothing else was called.
  EXPECT_EQ(sdk.Calls(), (std::vector<std::string>{"create", "logout", "login_ex"}));
  const Json::Value json = Parse(sdk.loginJson);
  EXPECT_EQ(json["ip or id"].asString(), "10.0.0.5");
  EXPECT_EQ(json["port"].asInt(), 8080);
  EXPECT_EQ(json["user"].asString(), "user");
  EXPECT_EQ(json["password"].asString(), "pass");
  EXPECT_EQ(json["ddns id server addr"].asString(), "()");
  EXPECT_EQ(json["protocol"].asString(), "https");
  EXPECT_EQ(json["p2p type"].asString(), "ip");
  EXPECT_EQ(json["oem type"].asString(), "B52");
  EXPECT_EQ(sdk.block.device, &g_device);
  EXPECT_NE(sdk.block.connection, nullptr);
  EXPECT_NE(sdk.block.second, nullptr);
  EXPECT_EQ(sdk.block.reserved_10, 0);
  // The callback refuses a null user pointer, so without this one no message would reach the
  // channel.
  EXPECT_NE(sdk.block.user, nullptr);
  EXPECT_TRUE(log.Contains(">>KSIPCam<< CKSSDKDll::Login nCam(4)"));
  EXPECT_TRUE(log.Contains("CKSSDKDll::LoginDevice-1"));
  EXPECT_TRUE(log.Contains("CKSSDKDll::LoginDevice-2"));
}

TEST_F(SdkSessionTest, ConnectionMessagesSetTheStateAndStartTalk) {
  LoggedIn(3);
  Deliver(R"({"status":"success"})");  // no "info": still connected
  // Deliver runs the callback on this thread, so the calls it causes are complete when it returns
  // and the test needs no wait.
  EXPECT_EQ(sdk.Calls(), (std::vector<std::string>{"device_type", "has_ability", "start_talk"}));
  EXPECT_EQ(Parse(sdk.abilityJson)["term"].asString(), "talk to channel half duplex");
  EXPECT_EQ(Parse(sdk.talkJson)["talk mode"].asString(), "half duplex");
  EXPECT_EQ(table.Snapshot(4).connected, 1);
  EXPECT_EQ(table.Snapshot(4).talkSession, &g_talks[0]);
  EXPECT_TRUE(log.Contains("KSSDK connction_callback status: success ."));
  EXPECT_TRUE(log.Contains("start 2 way OK"));

  Deliver(R"({"status":"connecting"})");  // after success: not connected, talk goes on
  EXPECT_EQ(table.Snapshot(4).connected, 0);
  EXPECT_EQ(table.Snapshot(4).talkSession, &g_talks[0]);

  Deliver(
      R"({"status":"success","info":{"ip":"10.0.0.9","port":9000,"is_https":1,"cookie":"c=1","token":"t"}})");
  const CKSSDKDll::Entry entry = table.Snapshot(4);
  EXPECT_EQ(entry.connected, 1);
  EXPECT_EQ(entry.reportedAddress, L"10.0.0.9");
  EXPECT_EQ(entry.port, 9000);
  EXPECT_EQ(entry.https, 1);
  EXPECT_EQ(entry.cookie, L"c=1");
  EXPECT_EQ(entry.token, L"t");
  EXPECT_EQ(entry.talkSession, &g_talks[1]);  // the old session was stopped first
  // The first success made calls 0 to 2 and "connecting" none. Index 4 is therefore the second
  // call of this success, and the old talk ends before a new one starts.
  EXPECT_EQ(sdk.Calls()[4], "stop_talk:0");

  Deliver(R"({"status":"relay mode"})");
  EXPECT_EQ(table.Snapshot(4).connected, 1);
  Deliver(R"({"status":"p2p mode"})");
  EXPECT_EQ(table.Snapshot(4).connected, 1);
  // A status text that matches no known one is not ignored: it sets connected to 0.
  Deliver(R"({"status":"Success"})");  // whole texts, letter case counts
  EXPECT_EQ(table.Snapshot(4).connected, 0);
}

TEST_F(SdkSessionTest, MalformedMessagesChangeNothing) {
  LoggedIn();
  // Puts connected at 1 first, because a bad message taken for an unknown status would then show
  // as 0.
  Deliver(R"({"status":"success"})");
  // Nesting deeper than any message needs is refused, not thrown out of the
  // SDK's thread.
  const std::string deep = "{\"status\":" + std::string(200, '[') + std::string(200, ']') + "}";
  for (const char* bad : {"not json", R"({"state":"connecting"})", R"({"status":7})", "[1,2]",
                          R"({"status":"connecting")", deep.c_str()}) {
    Deliver(bad);
    EXPECT_EQ(table.Snapshot(4).connected, 1) << bad;
  }
  // Only the success above reached the status line; the bad messages were dropped before it.
  EXPECT_EQ(log.Count("KSSDK connction_callback status:"), 1u);
  CKSSDKDll::connction_callback_fun(nullptr, sdk.block.user);
  CKSSDKDll::connction_callback_fun(R"({"status":"connecting"})", nullptr);
  // One line each for the null message and the null user. The malformed texts in the loop do not
  // log this line, or the count would be higher.
  EXPECT_EQ(log.Count("connction_callback_fun failed"), 2u);
  EXPECT_EQ(table.Snapshot(4).connected, 1);
}

TEST_F(SdkSessionTest, TalkThatIsNotOfferedOrDoesNotStartIsOnlyLogged) {
  LoggedIn();
  sdk.ability = 0;
  Deliver(R"({"status":"success"})");
  // With the ability at 0 the sequence stops after the question, and start_talk is not called.
  EXPECT_EQ(sdk.Calls(), (std::vector<std::string>{"device_type", "has_ability"}));
  EXPECT_TRUE(log.Contains("start 2 way failed, server not support"));

  sdk.ability = 1;
  sdk.talkStarts = false;
  // Asks directly instead of through a message: the ability is there now, but the SDK returns a
  // null talk handle, which makes StartTalk return false.
  EXPECT_FALSE(table.StartTalk(4));
  EXPECT_TRUE(log.Contains("start 2 way failed, info->talk_session = 0"));
  EXPECT_EQ(table.Snapshot(4).device, &g_device);  // kept for the logout
}

TEST_F(SdkSessionTest, LogoutEndsTalkFreesTheDeviceAndRefusesLaterMessages) {
  LoggedIn();
  Deliver(R"({"status":"success"})");
  {
    std::lock_guard<std::mutex> guard(sdk.lock);
    sdk.calls.clear();
  }
  table.Logout(4);
  // The order matters: the talk ends while its login still exists, and destroy comes last because
  // logout still needs the device.
  EXPECT_EQ(sdk.Calls(), (std::vector<std::string>{"stop_talk:0", "logout", "destroy"}));
  EXPECT_EQ(table.Snapshot(4).connected, 1);  // left as it was
  Deliver(R"({"status":"success"})");
  EXPECT_TRUE(log.Contains("connction_callback_fun failed"));
  // Still the three calls of the logout: the late success is refused before it reaches the SDK.
  EXPECT_EQ(sdk.Calls().size(), 3u);
}

TEST_F(SdkSessionTest, LogoutOfAChannelNeverLoggedInCallsNothing) {
  table.Init(9, 1);
  table.Logout(9);
  table.Logout(300);
  EXPECT_TRUE(sdk.Calls().empty());
  for (const char* line : {"CKSSDKDll::Logout-1", "CKSSDKDll::Logout-2", "CKSSDKDll::Logout-3",
                           "CKSSDKDll::Logout-4"}) {
    // Both logouts, of the unused channel 9 and of 300, run through all four log lines although
    // neither calls the SDK.
    EXPECT_EQ(log.Count(line), 2u) << line;
  }
}

TEST_F(SdkSessionTest, InitOfChannel256ChangesNothing) {
  LoggedIn(1);
  table.Init(256, 0xFFFF);
  EXPECT_TRUE(log.Contains(">>NorKSIPcam<< CKSSDKDll::Init nCam error"));
  // The flags belong to the whole table, not to a channel. They stay 1, so the channel is checked
  // before the flags are stored.
  EXPECT_EQ(table.TalkFlags(), 1u);
  EXPECT_EQ(table.Snapshot(4).device, &g_device);
}

TEST_F(SdkSessionTest, LogoutWaitsForAMessageStillBeingHandled) {
  LoggedIn();
  std::promise<void> release;
  // Must be set before sdkThread starts, since the fake reads release and holdDeviceType without
  // the lock.
  sdk.release = release.get_future().share();
  sdk.holdDeviceType = true;
  std::thread sdkThread([this] { Deliver(R"({"status":"success"})"); });
  // From here on the message is known to be inside device_type, so the logout below cannot run
  // ahead of it.
  sdk.inDeviceType.get_future().wait();

  std::atomic<bool> loggedOut{false};
  std::thread host([&] {
    table.Logout(4);
    loggedOut = true;
  });
  // The host's logout cannot free the device while the message runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // A logout that did not wait would have had the pause above to finish and set the flag.
  EXPECT_FALSE(loggedOut);
  for (const std::string& call : sdk.Calls()) EXPECT_NE(call, "destroy");
  release.set_value();
  sdkThread.join();
  host.join();
  const std::vector<std::string> calls = sdk.Calls();
  // Stops the test before size() - 2 could wrap round on a short list.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[calls.size() - 2], "logout");
  EXPECT_EQ(calls.back(), "destroy");
  // The talk the message started is ended with the login.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "stop_talk:0"), calls.end());
}

// One table serves every connection of the process: a recorder's stop must
// not end the talk of the same camera on another recorder.
TEST_F(SdkSessionTest, TheSameCameraOfTwoRecordersHasAnEntryEach) {
  const std::wstring first = L"10.0.0.5:8080";
  const std::wstring second = L"10.0.0.6:8080";
  uint32_t firstEntry = 0;
  uint32_t secondEntry = 0;
  {
    CKSSDKDll::HostTurn turn(table, first, 4, true);
    firstEntry = turn.Entry();
    table.Init(firstEntry, 1);
    table.Login(firstEntry, L"10.0.0.5", 8080, L"user", L"pass");
  }
  {
    CKSSDKDll::HostTurn turn(table, second, 4, true);
    secondEntry = turn.Entry();
    table.Init(secondEntry, 1);
    table.Login(secondEntry, L"10.0.0.6", 8080, L"user", L"pass");
  }
  EXPECT_EQ(firstEntry, 4u) << "one recorder keeps the camera's own entry";
  ASSERT_NE(secondEntry, firstEntry);
  ASSERT_LT(secondEntry, CKSSDKDll::kEntries);
  EXPECT_EQ(Parse(sdk.loginJson)["ip or id"].asString(), "10.0.0.6");
  Deliver(R"({"status":"success"})");
  // The texts name the recorder's camera, not the entry.
  EXPECT_EQ(Parse(sdk.abilityJson)["channel"].asUInt(), 4u);
  EXPECT_EQ(Parse(sdk.talkJson)["channel"].asUInt(), 4u);
  EXPECT_EQ(log.Count("CKSSDKDll::Login nCam(4)"), 2u);
  ASSERT_NE(table.Snapshot(secondEntry).talkSession, nullptr);

  {
    CKSSDKDll::HostTurn turn(table, first, 4, false);
    EXPECT_EQ(turn.Entry(), firstEntry);
    table.Logout(turn.Entry());
  }
  EXPECT_NE(table.Snapshot(secondEntry).device, nullptr) << "the other recorder's login stays";
  EXPECT_NE(table.Snapshot(secondEntry).talkSession, nullptr);
  {
    CKSSDKDll::HostTurn turn(table, L"10.0.0.7:80", 4, false);
    EXPECT_EQ(turn.Entry(), CKSSDKDll::kEntries) << "a stop claims no entry";
  }
  CKSSDKDll::HostTurn turn(table, second, 4, false);
  EXPECT_EQ(turn.Entry(), secondEntry);
  table.Logout(turn.Entry());
  EXPECT_EQ(table.Snapshot(secondEntry).device, nullptr);
}

TEST(SdkSharedTableTest, CreatedOnceWhenManyAskAtOnce) {
  std::vector<std::thread> threads;
  std::vector<CKSSDKDll*> seen(8, nullptr);
  // Each thread writes only its own element, and the vector keeps its size, so the slots need no
  // lock.
  for (size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = CKSSDKDll::Shared(true); });
  }
  for (std::thread& t : threads) t.join();
  for (CKSSDKDll* t : seen) EXPECT_EQ(t, seen[0]);
  EXPECT_EQ(CKSSDKDll::Shared(false), seen[0]);
}

}  // namespace
