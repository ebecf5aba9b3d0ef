/*
 * Tests the connection table behind the plug-in's connect and disconnect calls: which index a
 * connection gets, what happens to the out pointer on each kind of failure, and that entries
 * become free again. The tests use the app object directly and read results from return values,
 * CoreAt and the captured log lines. No recorder is needed, since an index is given before the
 * connection itself succeeds or fails.
 */
#include "entry/ipcam_app.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <thread>
#include <vector>

#include "conn_info_builder.h"
#include "core/kestrion_core.h"
#include "debug_log_capture.h"
#include "guard_page.h"

namespace {

// A port nothing listens on: connections get their index at once and fail
// later through the callback, which these tests do not need.
constexpr uint16_t kClosedPort = 1;

// Each test gets a fresh app object and so starts with an empty table, which is why the tests can
// expect index 0 first.
class AppTableTest : public testing::Test {
 protected:
  IPCamXConnInfo info_ = MakeConnInfo(kClosedPort);
  std::unique_ptr<CIPCam_KestrionApp> app_ = std::make_unique<CIPCam_KestrionApp>();
};

TEST_F(AppTableTest, FullTableRefusesThenReusesTheLowestFreeEntry) {
  DebugLogCapture log;
  std::vector<IIPCamXObject*> roots(CIPCam_KestrionApp::kMaxConnections, nullptr);
  for (int32_t i = 0; i < CIPCam_KestrionApp::kMaxConnections; ++i) {
    ASSERT_EQ(app_->Connect(&info_, nullptr, &roots[i]), i);
    ASSERT_NE(roots[i], nullptr);
  }
  // A marker address that is compared but never dereferenced. A full table must leave the out
  // pointer as it was, unlike a failed init, which sets it to null.
  auto* untouched = reinterpret_cast<IIPCamXObject*>(0x1234);
  IIPCamXObject* out = untouched;
  EXPECT_EQ(app_->Connect(&info_, nullptr, &out), -1);
  EXPECT_EQ(out, untouched);
  EXPECT_TRUE(
      log.Contains(">>KestrionIPCam<< IPCamXConnect Create object failed...max ipcam object\n"));

  // The higher entry is freed first, so getting 3 and then 517 shows that the lowest free index
  // wins and not the order of release.
  app_->Disconnect(517);
  app_->Disconnect(3);
  EXPECT_EQ(app_->Connect(&info_, nullptr, &out), 3);
  EXPECT_EQ(app_->Connect(&info_, nullptr, &out), 517);
  for (int32_t i = 0; i < CIPCam_KestrionApp::kMaxConnections; ++i) app_->Disconnect(i);
  for (int32_t i = 0; i < CIPCam_KestrionApp::kMaxConnections; ++i) {
    EXPECT_EQ(app_->CoreAt(i), nullptr);
  }
}

// Only entry 0 is in use, so each other index must be refused without disturbing it.
TEST_F(AppTableTest, BadIndicesTouchNothingBeyondTheirLines) {
  DebugLogCapture log;
  IIPCamXObject* out = nullptr;
  ASSERT_EQ(app_->Connect(&info_, nullptr, &out), 0);
  app_->Disconnect(-1);
  app_->Disconnect(1);
  app_->Disconnect(1024);
  app_->Disconnect(INT_MAX);
  EXPECT_NE(app_->CoreAt(0), nullptr);
  app_->Disconnect(0);
  // The second disconnect finds the entry empty. Exactly one failure line for index 0 shows that
  // the first one worked.
  app_->Disconnect(0);
  EXPECT_EQ(log.Count(">>IPCAMKestrion<< IPCamXDisconnect.. nIndex<0\n"), 1u);
  EXPECT_TRUE(log.Contains(">>IPCAMKestrion<< IPCamXDisconnect..failed index(1)\n"));
  EXPECT_TRUE(log.Contains(">>IPCAMKestrion<< IPCamXDisconnect..failed index(1024)\n"));
  EXPECT_EQ(log.Count(">>IPCAMKestrion<< IPCamXDisconnect..failed index(0)\n"), 1u);
  EXPECT_EQ(app_->Connect(&info_, nullptr, &out), 0);
  app_->Disconnect(0);
}

TEST_F(AppTableTest, FailedInitFreesTheEntryAndClearsTheOutPointer) {
  DebugLogCapture log;
  auto* sentinel = reinterpret_cast<IIPCamXObject*>(0x1234);
  IIPCamXObject* out = sentinel;
  EXPECT_EQ(app_->Connect(nullptr, nullptr, &out), -1);
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(log.Contains(">>KestrionIPCam<< IPCamXConnect Create object failed...\n"));
  EXPECT_EQ(app_->CoreAt(0), nullptr);
  // Getting index 0 again shows that the failed attempt did not keep its entry.
  EXPECT_EQ(app_->Connect(&info_, nullptr, &out), 0);
  app_->Disconnect(0);
}

// The token pointer leads to memory that cannot be read. Connect must notice this itself and
// return -1, with the callback count staying at 0.
TEST_F(AppTableTest, UnreadableTokenFailsTheConnectWithoutACallback) {
  struct CountingCallback final : IIPCamXConnCallback {
    int32_t OnConnectResult(int32_t, int32_t, IIPCamXObject*, DeviceCapability*) override {
      ++calls;
      return 0;
    }
    int calls = 0;
  } callback;
  GuardPage pages;
  ASSERT_TRUE(pages.ok());
  DebugLogCapture log;
  IPCamXConnInfo info = MakeConnInfo(kClosedPort, pages.Unreadable());
  auto* sentinel = reinterpret_cast<IIPCamXObject*>(0x1234);
  IIPCamXObject* out = sentinel;
  EXPECT_EQ(app_->Connect(&info, &callback, &out), -1);
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(log.Contains("ProfileToke Address Fail!!\n"));
  EXPECT_EQ(app_->CoreAt(0), nullptr);
  EXPECT_EQ(callback.calls, 0);
}

// Unknown commands must answer 0 and leave the request untouched, which the comparison with the
// original eight values proves. Command 366 is kept out of the SetInfo list and tried there only
// with a null request.
TEST_F(AppTableTest, UnknownQueryCommandsAnswerZero) {
  uintptr_t request[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (int32_t command : {0, 1, 365, 368, -1}) {
    EXPECT_EQ(app_->SetInfo(command, request), 0);
  }
  for (int32_t command : {0, 2, 3, 6, 8, 366}) {
    EXPECT_EQ(app_->OnvifSetInfo(command, 1, 2, 3, 4), 0);
  }
  const uintptr_t expected[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(std::memcmp(request, expected, sizeof(request)), 0);
  EXPECT_EQ(app_->SetInfo(366, nullptr), 0);
}

// Eight threads make 320 connects in total, each holding at most one connection at a time. The
// table has far more than eight entries, so it cannot fill up and any refusal counts as a failure.
TEST_F(AppTableTest, ConnectAndDisconnectFromManyThreads) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 40;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int r = 0; r < kRounds; ++r) {
        IIPCamXObject* out = nullptr;
        const int32_t index = app_->Connect(&info_, nullptr, &out);
        if (index < 0 || out == nullptr) {
          ++failures;
          continue;
        }
        app_->Disconnect(index);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  // After the join no entry may still hold a core, or a disconnect was lost in the race between
  // threads.
  for (int32_t i = 0; i < CIPCam_KestrionApp::kMaxConnections; ++i) {
    ASSERT_EQ(app_->CoreAt(i), nullptr);
  }
}

}  // namespace
