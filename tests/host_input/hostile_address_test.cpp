// Recorder addresses from the host that carry a path, credentials, a port,
// a line break or no terminator: the connect fails without any request
// reaching a recorder, instead of sending one to some other place.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "answers.h"
#include "conn_info_builder.h"
#include "entry/ipcam_app.h"
#include "outcome_waiter.h"
#include "recorder_fixture.h"

namespace {

TEST(HostileAddressTest, NoRequestLeavesForAnAddressThatIsNotAHost) {
  fixture::RecorderFixture recorder;
  fixture::Answer login = Reply(R"({"result":"success"})");
  login.headers = {{"X-csrftoken", "tok"}, {"Set-Cookie", "sid=1; path=/"}};
  recorder.SetAnswer("/API/Web/Login", login);
  const std::string port = std::to_string(recorder.port());

  const std::string unterminated(sizeof(IPCamXConnInfo::szIP), '1');
  const std::string addresses[] = {
      "127.0.0.1/API/Web/Logout?",  "127.0.0.1/../../API/Web/Logout",
      "admin:secret@127.0.0.1",     "127.0.0.1:" + port,
      "127.0.0.1\r\nX-Injected: 1", "127.0.0.1#",
      std::string(300, 'a'),        unterminated,
  };
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address.substr(0, 40));
    IPCamXConnInfo info = MakeConnInfo(recorder.port());
    std::memset(info.szIP, 0, sizeof(info.szIP));
    // The field holds what fits; the last cases fill it with no terminator.
    std::memcpy(info.szIP, address.data(), std::min(address.size(), sizeof(info.szIP)));
    CIPCam_KestrionApp app;
    OutcomeWaiter callback;
    IIPCamXObject* root = nullptr;
    const int32_t index = app.Connect(&info, &callback, &root);
    ASSERT_GE(index, 0);
    const std::optional<int32_t> result = callback.Wait();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, 1);
    app.Disconnect(index);
  }
  EXPECT_TRUE(recorder.Requests().empty());
}

}  // namespace
