/*
 * Runs the profile, profile name, model name and video source queries against a loopback recorder,
 * first on CVMSCommand and then through the host's calls on CIPCam_KestrionApp. A query logs in,
 * reads the device information and the configuration of the streams it lists, and logs out. The
 * answer then serves later queries for the same recorder and account for ten seconds of the manual
 * clock. A test that wants a new answer must therefore advance the ticks first. Canary bytes show
 * which output memory a query left alone.
 */
#include "query/vms_command.h"

#include <thread>
#include <vector>

#include "entry/ipcam_app.h"
#include "query_test_support.h"

namespace {

// Fill byte for output memory. Written entries hold text, numbers or zeros, so a byte that still
// has this value was most likely not written.
constexpr uint8_t kCanary = 0xAB;

// A host's profile list, filled with the canary from end to end so that each test can tell written
// entries from those left alone.
struct Entries {
  explicit Entries(size_t n) : list(n) {
    std::memset(list.data(), kCanary, n * sizeof(ProfileEntry));
  }
  bool Untouched(size_t i) const {
    const auto* p = reinterpret_cast<const uint8_t*>(&list[i]);
    for (size_t b = 0; b < sizeof(ProfileEntry); ++b) {
      if (p[b] != kCanary) return false;
    }
    return true;
  }
  // Checks an entry that was written: the query fills the named fields but must leave the reserved
  // bytes at the end as the host had them.
  bool TailUntouched(size_t i) const {
    for (uint8_t b : list[i].byReserved68) {
      if (b != kCanary) return false;
    }
    return true;
  }
  std::vector<ProfileEntry> list;
};

// Each test gets a new CVMSCommand, so no kept answer passes from one test to the next. The ticks
// are declared first and thus destroyed last, after the command that measures time with them.
class VmsCommandTest : public testing::Test {
 protected:
  void SetUp() override { ServeRecorder(recorder, 2); }

  int32_t Profiles(const ProfileQueryInfo& query, Entries& entries, uint32_t capacity) {
    return command.ProfileCommand(&query, entries.list.data(), capacity);
  }
  // Counts the queries that went to the recorder and got past the login. A query served from the
  // kept answer does not raise it.
  size_t Asked() const { return recorder.RequestsTo(kDeviceInfoPath).size(); }

  ManualTicks ticks;
  DebugLogCapture log;
  fixture::RecorderFixture recorder;
  CVMSCommand command;
};

TEST_F(VmsCommandTest, ProfilesOfOneCameraComeFromTheStreamConfiguration) {
  Entries entries(3);
  const ProfileQueryInfo query = QueryFor(recorder.port(), 1);
  ASSERT_EQ(Profiles(query, entries, 3), 2);
  EXPECT_STREQ(entries.list[0].szProfileToken, "CH2_0");
  EXPECT_STREQ(entries.list[0].szCodecName, "H265");
  EXPECT_EQ(entries.list[0].nWidth, 1920);
  EXPECT_EQ(entries.list[0].nHeight, 1080);
  EXPECT_STREQ(entries.list[1].szProfileToken, "CH2_1");
  EXPECT_STREQ(entries.list[1].szCodecName, "H264");
  EXPECT_EQ(entries.list[1].nWidth, 704);
  EXPECT_EQ(entries.list[1].nHeight, 576);
  EXPECT_TRUE(entries.TailUntouched(0));
  EXPECT_TRUE(entries.Untouched(2));
  EXPECT_TRUE(log.Contains(">>KSIPcam<< CVMSCommand::GetProfile dwCamIndex(1) nProfile(2)\n"));
  // The index runs over the whole list of the recorder, two streams per camera: camera 1 with
  // stream 1 is 1 * 2 + 1 = 3.
  EXPECT_TRUE(
      log.Contains(">>KSIPcam<< CVMSCommand::GetDeviceProfileData profileindex(3) : "
                   "token(CH2_1) W:H(704:576) iCam(1)\n"));
  // One login, one logout, the device information and both streams.
  EXPECT_EQ(recorder.RequestsTo(kLoginPath).size(), 1u);
  EXPECT_EQ(recorder.RequestsTo(kLogoutPath).size(), 1u);
  EXPECT_EQ(recorder.RequestsTo(kMainGetPath).size(), 1u);
  EXPECT_EQ(recorder.RequestsTo(kSubGetPath).size(), 1u);
  // The logout must carry the token and cookie that the login answer handed out. The cookie goes
  // back without its path attribute.
  const auto logout = recorder.RequestsTo(kLogoutPath)[0];
  EXPECT_EQ(logout.Header("X-csrftoken").value_or(""), "tok");
  EXPECT_EQ(logout.Header("Cookie").value_or(""), "sid=1");
}

TEST_F(VmsCommandTest, TheHostsListBoundsTheProfilesWritten) {
  Entries entries(2);
  // Camera 0 has two profiles, but a capacity of 1 limits both the entries written and the number
  // returned.
  ASSERT_EQ(Profiles(QueryFor(recorder.port(), 0), entries, 1), 1);
  EXPECT_STREQ(entries.list[0].szProfileToken, "CH1_0");
  EXPECT_TRUE(entries.Untouched(1));
}

TEST_F(VmsCommandTest, ExactlyTwoProfilesForCameraZeroFillBothEntries) {
  ServeRecorder(recorder, 2, "NR-X", R"(["MainStream"])");
  Entries entries(3);
  // One stream on two cameras makes a list of just two profiles, and a query for camera 0 then
  // gets both, including CH2_0. With four profiles in the list, camera 0 gets only its own.
  ASSERT_EQ(Profiles(QueryFor(recorder.port(), 0), entries, 3), 2);
  EXPECT_STREQ(entries.list[0].szProfileToken, "CH1_0");
  EXPECT_STREQ(entries.list[1].szProfileToken, "CH2_0");
  EXPECT_TRUE(entries.Untouched(2));
  // Camera 1 gets its own one.
  Entries other(3);
  ASSERT_EQ(Profiles(QueryFor(recorder.port(), 1), other, 3), 1);
  EXPECT_STREQ(other.list[0].szProfileToken, "CH2_0");
  // Only the main stream is present, so only it is read.
  EXPECT_EQ(recorder.RequestsTo(kSubGetPath).size(), 0u);
}

TEST_F(VmsCommandTest, ARecorderWithoutMainOrSubStreamHasNoProfilesToRead) {
  ServeRecorder(recorder, 2, "NR-X", R"(["MobileStream"])");
  const ProfileQueryInfo query = QueryFor(recorder.port(), 0);
  // The number of video sources comes from the device information, so it is 2 even though there is
  // no stream whose profiles could be read.
  EXPECT_EQ(command.VideoSourceCommand(&query), 2);
  Entries entries(1);
  EXPECT_EQ(Profiles(query, entries, 1), 0);
  EXPECT_TRUE(entries.Untouched(0));
  EXPECT_TRUE(recorder.RequestsTo(kMainGetPath).empty());
  EXPECT_TRUE(recorder.RequestsTo(kSubGetPath).empty());
  EXPECT_TRUE(log.Contains(
      ">>VARUVuzEZU<< CVMSCommand::GetDeviceProfileData : m_num_camera(2) m_nStreamCount(0)"));
}

TEST_F(VmsCommandTest, AnswersAreReusedForTenSecondsForTheSameRecorderAndAccount) {
  Entries entries(4);
  const ProfileQueryInfo query = QueryFor(recorder.port(), 0);
  ASSERT_EQ(Profiles(query, entries, 4), 2);
  // At 9999 ms the answer is still reused. The single millisecond added below completes the 10000
  // and makes the next query go to the recorder.
  ticks.Advance(9999);
  ASSERT_EQ(Profiles(query, entries, 4), 2);
  EXPECT_EQ(Asked(), 1u);
  EXPECT_EQ(recorder.RequestsTo(kLoginPath).size(), 1u);
  ticks.Advance(1);
  ASSERT_EQ(Profiles(query, entries, 4), 2);
  EXPECT_EQ(Asked(), 2u);

  // The password is part of the identity: a changed one asks again although the window has only
  // just begun.
  ASSERT_EQ(Profiles(QueryFor(recorder.port(), 0, "changed"), entries, 4), 2);
  EXPECT_EQ(Asked(), 3u);
  ASSERT_EQ(Profiles(QueryFor(recorder.port(), 1, "changed"), entries, 4), 2);
  EXPECT_EQ(Asked(), 3u);  // the camera is no part of the recorder's identity
}

TEST_F(VmsCommandTest, AFailedQueryLeavesTheLastCompleteOneForTheReuseWindow) {
  // Starting and stopping a second recorder gives a port that was just in use and on which nothing
  // listens any more.
  fixture::RecorderFixture gone;
  const uint16_t closedPort = gone.port();
  gone.Stop();
  Entries entries(2);
  ASSERT_EQ(Profiles(QueryFor(recorder.port(), 1), entries, 2), 2);
  // The failed query returns 0 but does not replace the kept answer, so the next query for the
  // first recorder needs no new request and the count stays at 1.
  EXPECT_EQ(Profiles(QueryFor(closedPort, 1), entries, 2), 0);
  Entries again(2);
  ASSERT_EQ(Profiles(QueryFor(recorder.port(), 1), again, 2), 2);
  EXPECT_STREQ(again.list[1].szProfileToken, "CH2_1");
  EXPECT_EQ(Asked(), 1u);
}

TEST_F(VmsCommandTest, ModelRulesSetTheVideoSourceCount) {
  // Types are matched without regard to letter case. NR-X has no rule and keeps the channel number
  // of the recorder, 2; the other types override it with 16, 8 or 1.
  const std::pair<const char*, int32_t> cases[] = {
      {"NR-X", 2},    {"QMD3234", 16}, {"qmt3274", 16},  {"QMT4508", 8},
      {"qmd4508", 8}, {"QMD5104", 8},  {"qmt5108", 8},   {"NR-THD16", 1},
      {"nr-tah8", 1}, {"NR-TKAT4", 1}, {"TWMT276-4", 1},
  };
  for (const auto& [type, sources] : cases) {
    ServeRecorder(recorder, 2, type);
    // The address and account are the same in each round, so without this step the previous type's
    // answer would be reused.
    ticks.Advance(CVMSCommand::kReuseMs);
    const ProfileQueryInfo query = QueryFor(recorder.port());
    EXPECT_EQ(command.VideoSourceCommand(&query), sources) << type;
  }
  // A one-camera model lists that camera's two profiles only.
  Entries entries(4);
  // The last type in the table has one camera, and its answer is still within the window. Camera 1
  // is then outside the list and gets nothing.
  EXPECT_EQ(Profiles(QueryFor(recorder.port(), 1), entries, 4), 0);
  EXPECT_TRUE(log.Contains(">>KSIPcam<< GetVideoSourceNum m_num_camera(1) \n"));
}

TEST_F(VmsCommandTest, ProfileNamesAreCutToTheSlotAndTerminated) {
  char names[3 * 4];
  std::memset(names, kCanary, sizeof(names));
  const ProfileQueryInfo query = QueryFor(recorder.port(), 0);
  ASSERT_EQ(command.ProfileNameCommand(&query, names, 2, 4), 2);
  // A slot of 4 bytes holds three characters and the NUL, so CH1_0 and CH1_1 both become "CH1".
  // The explicit length 4 makes the comparison include the NUL.
  EXPECT_EQ(std::string(names, 4), std::string("CH1\0", 4));
  EXPECT_EQ(std::string(names + 4, 4), std::string("CH1\0", 4));
  // There is room for a third slot, but the count of 2 passed above keeps it unwritten.
  EXPECT_EQ(static_cast<uint8_t>(names[8]), kCanary);

  char wide[2][16];
  std::memset(wide, kCanary, sizeof(wide));
  ASSERT_EQ(command.ProfileNameCommand(&query, &wide[0][0], 1, 16), 1);
  EXPECT_STREQ(wide[0], "CH1_0");
  // "CH1_0" and its NUL fill bytes 0 to 5. The rest of the slot is not padded, so byte 6 keeps the
  // canary.
  EXPECT_EQ(static_cast<uint8_t>(wide[0][6]), kCanary);
  EXPECT_EQ(static_cast<uint8_t>(wide[1][0]), kCanary);
  EXPECT_TRUE(log.Contains(
      ">>KSIPcam<< VMSGetProfileName-3 m_PList.profile_num(4) iCam(0) nNameCount(1)\n"));
}

TEST_F(VmsCommandTest, MissingArgumentsAnswerZeroWithoutAskingTheRecorder) {
  const ProfileQueryInfo query = QueryFor(recorder.port());
  Entries entries(1);
  char names[16];
  EXPECT_EQ(command.ProfileCommand(&query, nullptr, 4), 0);
  EXPECT_EQ(command.ProfileCommand(&query, entries.list.data(), 0), 0);
  EXPECT_EQ(command.ProfileCommand(nullptr, entries.list.data(), 1), 0);
  EXPECT_EQ(command.ProfileNameCommand(&query, nullptr, 1, 16), 0);
  EXPECT_EQ(command.ProfileNameCommand(&query, names, 0, 16), 0);
  EXPECT_EQ(command.ProfileNameCommand(&query, names, 1, 0), 0);
  // A null buffer gives 0, and so does a valid one further down as long as no usable query record
  // has been stored.
  EXPECT_EQ(command.ModelNameCommand(nullptr), 0);
  EXPECT_EQ(command.VideoSourceCommand(nullptr), 0);
  EXPECT_EQ(command.ModelNameCommand(names), 0);  // the last record stored was null
  EXPECT_TRUE(entries.Untouched(0));
  // One line for each of the three ProfileCommand calls above; the name, model and video source
  // queries do not write it.
  EXPECT_EQ(log.Count(">>KSIPcam<< CVMSCommand::GetProfile return FALSE-1\n"), 3u);
  EXPECT_TRUE(recorder.Requests().empty());
}

TEST_F(VmsCommandTest, EachFailingStepWritesItsLinesAndLogsOutAfterALogin) {
  struct Case {
    const char* name;
    const char* path;
    fixture::Answer answer;
    std::vector<const char*> lines;
    // Profiles returned for camera 0. In the cases with 3, one stream was read and gives camera 0
    // one profile; the two profiles of the other stream stayed zero and so also count as camera 0:
    // 1 + 2 = 3.
    int32_t entries;
    size_t logouts;
  };
  // The body reports success, but there is no X-csrftoken header. The login then counts as failed,
  // and no logout follows.
  fixture::Answer noToken;
  noToken.body = Ok("{}");
  const Case cases[] = {
      {"login refused",
       kLoginPath,
       Body("denied", 401),
       {">>KSIPcam<< CVMSCommand::Login failed http code(401)\n",
        ">>VARUvuzEzu<< CVMSCommand::GetDeviceProfileData() login failed\n",
        ">>KSIPcam<< GetProfile data failed \n"},
       0,
       0},
      {"login without token",
       kLoginPath,
       noToken,
       {">>NorIPCamKestrion<< CVMSCommand login API parse data failed\n"},
       0,
       0},
      {"device information refused",
       kDeviceInfoPath,
       Body("", 500),
       {">>VARUvuzEzu<< http request excep error (GetDeviceInfo)\n"},
       0,
       1},
      {"device information not JSON",
       kDeviceInfoPath,
       Body("<html>"),
       {">>NorIPCamKestrion<< login parse data failed\n"},
       0,
       1},
      {"main stream refused",
       kMainGetPath,
       Body("", 503),
       {">>VARUvuzEzu<< http request excep error (GetStreamConfig) "
        "(/API/StreamConfig/MainStream/Get)\n"},
       0,
       1},
      // A stream answer that does not parse is logged and the query goes on;
      // the profiles it left unread are zero, so camera 0 lists three.
      {"sub stream not JSON",
       kSubGetPath,
       Body("oops"),
       {">>VARUvuzEzu<< VMS command parse response failed (GetStreamConfig) [profile list] "
        "nRet(-1)\n"},
       3,
       1},
      {"stream answer of the wrong types",
       kMainGetPath,
       Body(Ok(R"({"channel_info":{"CH1":{"video_encode_type":5,"resolution":[1]}}})")),
       {">>VARUvuzEzu<< VMS command parse response failed (GetStreamConfig) [profile list] "
        "nRet(-5)\n"},
       3,
       1},
  };
  for (const Case& c : cases) {
    ServeRecorder(recorder, 2);
    recorder.SetAnswer(c.path, c.answer);
    recorder.ClearRequests();
    // Makes any answer kept from an earlier case too old, so the replaced answer is really
    // requested.
    ticks.Advance(CVMSCommand::kReuseMs);
    DebugLogCapture caseLog;
    Entries entries(4);
    EXPECT_EQ(Profiles(QueryFor(recorder.port()), entries, 4), c.entries) << c.name;
    for (const char* line : c.lines) EXPECT_TRUE(caseLog.Contains(line)) << c.name << ": " << line;
    // A session that was opened is closed even when a later step fails; where the login itself
    // failed, no logout is sent.
    EXPECT_EQ(recorder.RequestsTo(kLogoutPath).size(), c.logouts) << c.name;
  }
}

TEST_F(VmsCommandTest, AnUnreachableRecorderFailsEveryQuery) {
  fixture::RecorderFixture gone;
  const uint16_t port = gone.port();
  gone.Stop();
  const ProfileQueryInfo query = QueryFor(port);
  Entries entries(1);
  char names[16];
  EXPECT_EQ(command.ProfileCommand(&query, entries.list.data(), 1), 0);
  EXPECT_EQ(command.ProfileNameCommand(&query, names, 1, 16), 0);
  EXPECT_EQ(command.VideoSourceCommand(&query), 0);
  // ModelNameCommand takes no query record and repeats the query with the last one stored, here
  // that of the failed attempts.
  EXPECT_EQ(command.ModelNameCommand(names), 0);
  // One failed login for each of the four calls: a failure is not kept, so the next call tries
  // again.
  EXPECT_EQ(log.Count(">>VARUvuzEzu<< CVMSCommand::GetDeviceProfileData() login failed\n"), 4u);
  for (const char* line :
       {">>KSIPcam<< GetProfileName data failed \n", ">>KSIPcam<< GetVideoSourceNum data failed \n",
        ">>KSIPcam<< GetModelName data failed \n"}) {
    EXPECT_TRUE(log.Contains(line)) << line;
  }
  EXPECT_TRUE(entries.Untouched(0));
}

// The same queries through the host's numbered calls, where pointers travel as integers. The
// device type is longer than its field, to show where the model name is cut.
class AppQueryTest : public testing::Test {
 protected:
  void SetUp() override {
    ServeRecorder(recorder, 2,
                  "NR-X8 with a device type text that runs past the sixty-four bytes of the field");
  }

  ManualTicks ticks;
  DebugLogCapture log;
  fixture::RecorderFixture recorder;
  CIPCam_KestrionApp app;
};

TEST_F(AppQueryTest, TheModelNameNeedsAnEarlierQuery) {
  char model[80];
  std::memset(model, kCanary, sizeof(model));
  // Code 1 asks for the model name and carries no query record. Before any other query there is no
  // recorder to ask, so it returns 0 and leaves the buffer alone.
  EXPECT_EQ(app.OnvifSetInfo(1, 0, 0, reinterpret_cast<intptr_t>(model), 0), 0);
  EXPECT_EQ(static_cast<uint8_t>(model[0]), kCanary);
  EXPECT_TRUE(recorder.Requests().empty());

  const ProfileQueryInfo query = QueryFor(recorder.port());
  // Code 5 returns the number of video sources. It also stores the query record, which is what
  // lets the model name call below succeed.
  EXPECT_EQ(app.OnvifSetInfo(5, 0, 0, 0, reinterpret_cast<intptr_t>(&query)), 2);
  EXPECT_EQ(app.OnvifSetInfo(1, 0, 0, reinterpret_cast<intptr_t>(model), 0), 1);
  EXPECT_EQ(std::string(model),
            std::string("NR-X8 with a device type text that runs past the sixty-four bytes of "
                        "the field")
                .substr(0, 63));
  // The name takes 63 characters and a NUL, bytes 0 to 63. The buffer has 80 bytes, so a longer
  // write would show at byte 64.
  EXPECT_EQ(static_cast<uint8_t>(model[64]), kCanary);
}

TEST_F(AppQueryTest, TheExportsHandTheirArgumentsToTheQueries) {
  const ProfileQueryInfo query = QueryFor(recorder.port(), 1);
  Entries entries(2);
  // The request holds the addresses of the query record and the list as integers; both must stay
  // alive until SetInfo returns. The 2 is the capacity of the list.
  SetInfoProfileRequest profiles{0, reinterpret_cast<uintptr_t>(&query),
                                 reinterpret_cast<uintptr_t>(entries.list.data()), 2};
  EXPECT_EQ(app.SetInfo(366, &profiles), 2);
  EXPECT_STREQ(entries.list[1].szProfileToken, "CH2_1");

  Entries onvif(2);
  // Code 7 takes the capacity as its second argument. Camera 1 has two profiles, but only one is
  // written and counted.
  EXPECT_EQ(app.OnvifSetInfo(7, 1, 0, reinterpret_cast<intptr_t>(onvif.list.data()),
                             reinterpret_cast<intptr_t>(&query)),
            1);
  EXPECT_STREQ(onvif.list[0].szProfileToken, "CH2_0");
  EXPECT_TRUE(onvif.Untouched(1));

  char names[2][8] = {};
  SetInfoProfileNameRequest named{0, reinterpret_cast<uintptr_t>(&query),
                                  reinterpret_cast<uintptr_t>(names), 2, 8};
  // This call returns 1 for having been handled, not a count. The number of names comes back in
  // max_names, which held the capacity on the way in.
  EXPECT_EQ(app.SetInfo(367, &named), 1);
  EXPECT_EQ(named.max_names, 2u);
  EXPECT_STREQ(names[1], "CH2_1");
  EXPECT_EQ(app.OnvifSetInfo(4, 1, 8, reinterpret_cast<intptr_t>(names),
                             reinterpret_cast<intptr_t>(&query)),
            1);

  // A failed name query still answers 1, with no names counted.
  recorder.SetAnswer(kLoginPath, Body("", 500));
  ticks.Advance(CVMSCommand::kReuseMs);
  // The field was overwritten with a count by the earlier call, so the capacity has to be set
  // again before each use.
  named.max_names = 2;
  EXPECT_EQ(app.SetInfo(367, &named), 1);
  EXPECT_EQ(named.max_names, 0u);
}

// Two threads share one app and ask different recorders, so each query competes with the other for
// the kept answer. A mix-up would show as a wrong width.
TEST_F(AppQueryTest, TwoHostThreadsEachGetTheirOwnRecordersAnswer) {
  fixture::RecorderFixture other;
  ServeRecorder(other, 3);
  // Main streams of 1280 here and 1920 on the other recorder make it visible whose answer a thread
  // received.
  other.SetAnswer(kMainGetPath, Body(StreamData(3, "H.264", "1280x720")));
  constexpr int kRounds = 20;
  std::atomic<int> wrong{0};
  auto ask = [&](uint16_t port, int32_t width) {
    const ProfileQueryInfo query = QueryFor(port, 0);
    for (int i = 0; i < kRounds; ++i) {
      ProfileEntry entries[2] = {};
      const int32_t n = app.OnvifSetInfo(7, 2, 0, reinterpret_cast<intptr_t>(entries),
                                         reinterpret_cast<intptr_t>(&query));
      // Mismatches are counted in an atomic from both threads and checked once, after both have
      // been joined.
      if (n != 2 || entries[0].nWidth != width) ++wrong;
      // Both threads move the same clock by a quarter of the reuse window per round, so kept
      // answers also expire while the other thread is asking.
      ticks.Advance(CVMSCommand::kReuseMs / 4);
    }
  };
  std::thread a(ask, recorder.port(), 1920);
  std::thread b(ask, other.port(), 1280);
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
  // Each recorder was logged out of as often as it was logged in to.
  for (const fixture::RecorderFixture* r : {&recorder, &other}) {
    EXPECT_EQ(r->RequestsTo(kLoginPath).size(), r->RequestsTo(kLogoutPath).size());
  }
}

}  // namespace
