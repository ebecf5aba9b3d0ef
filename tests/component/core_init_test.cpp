/*
 * Checks what CKestrionCore::Init derives from the host's parameters and how it fails. The core
 * tests call Init, compare its result, the accessors or captured log text, and finish with
 * Release. DebugLogCapture objects are created before Init so that its lines reach the temporary
 * file. GuardPage supplies text that ends right before memory that cannot be read, both for tokens
 * and for the platform read helpers, which one test calls without a core.
 */
#include "core/kestrion_core.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

#include "conn_info_builder.h"
#include "debug_log_capture.h"
#include "guard_page.h"
#include "platform/memory.h"

namespace {

constexpr uint16_t kClosedPort = 1;

// One row of the table: hostType goes in as ulType, and the other two are the values expected back
// after Init.
struct TypeCase {
  uint32_t hostType;
  uint32_t ap;
  int32_t pictureMode;
};

// googletest prints a parameter through this operator, so a failing row is named by its host type
// instead of its raw bytes.
std::ostream& operator<<(std::ostream& os, const TypeCase& c) {
  return os << "type " << c.hostType;
}

class CoreTypeTest : public testing::TestWithParam<TypeCase> {};

TEST_P(CoreTypeTest, DerivesRegistrationAndPictureModeThenActsAsType4) {
  const TypeCase& c = GetParam();
  IPCamXConnInfo info = MakeConnInfo(kClosedPort, "CH2_0", c.hostType);
  CKestrionCore core;
  ASSERT_TRUE(core.Init(&info, 5, nullptr));
  EXPECT_EQ(core.EventRegistrationMode(), c.ap);
  EXPECT_EQ(core.PictureMode(), c.pictureMode);
  // The stored type reads 4 for every row, so the host's type survives only in the two derived
  // values: 16 gives 1 and 1, while 17 gives 1 and 0.
  EXPECT_EQ(core.ConnInfo().ulType, 4u);
  EXPECT_EQ(core.Index(), 5);
  EXPECT_NE(core.MainObject(), nullptr);
  EXPECT_NE(core.HttpClient(), nullptr);
  EXPECT_EQ(core.Release(), 1);
}

INSTANTIATE_TEST_SUITE_P(Table, CoreTypeTest,
                         testing::Values(TypeCase{0, 0, 0}, TypeCase{5, 2, 0}, TypeCase{16, 1, 1},
                                         TypeCase{4, 1, 0}, TypeCase{1, 1, 0}, TypeCase{17, 1, 0}));

TEST(CoreInitTest, TokenIsDefaultedCutAndMapped) {
  DebugLogCapture log;
  struct Case {
    const char* token;
    std::string stored;
    bool nullToken;
  };
  // Longer than the 255 characters that are kept, so the stored token must be a prefix.
  const std::string longToken(300, 'A');
  for (const Case& c : {Case{nullptr, "CH1_0", true}, Case{"", "CH1_0", true},
                        Case{"CH3_1", "CH3_1", false}, Case{"profile_2_sub", "CH3_1", false},
                        Case{longToken.c_str(), longToken.substr(0, 255), false}}) {
    IPCamXConnInfo info = MakeConnInfo(kClosedPort, c.token);
    CKestrionCore core;
    ASSERT_TRUE(core.Init(&info, 0, nullptr));
    EXPECT_EQ(std::string(core.ProfileToken()), c.stored);
    EXPECT_EQ(core.NullToken(), c.nullToken);
    core.Release();
  }
  // One capture spans all five cores: the null and the empty token take the default, hence 2, and
  // only the profile name is mapped, hence 1.
  EXPECT_EQ(log.Count(">>NorVARUVuzEZU<< Init-1-1 NULL TOKEN set to CH1_0\n"), 2u);
  EXPECT_EQ(log.Count(">>NorVARUvuzEzu<< CKestrionCore::Init TOKEN MAPPING from("), 1u);
  EXPECT_TRUE(log.Contains(
      ">>NorVARUvuzEzu<< CKestrionCore::Init TOKEN MAPPING from(profile_2_sub)to(CH3_1)\n"));
}

TEST(CoreInitTest, LogsTheConnectionParameters) {
  DebugLogCapture log;
  // Type 16 goes in but the line shows 4:1, because it is written after the type was replaced and
  // the mode derived.
  IPCamXConnInfo info = MakeConnInfo(8080, "CH1_0", 16);
  info.ulConnectTimeOut = 77;
  CKestrionCore core;
  ASSERT_TRUE(core.Init(&info, 0, nullptr));
  core.Release();
  EXPECT_TRUE(log.Contains(
      ">>NorVARUvuzEzu<< CKestrionCore::Init IP(127.0.0.1) wCmdPort(8080) wDataPort(9000) "
      "m_conn_info.ulType:m_nAP(4:1) m_conn_info.ulConnectTimeOut(77)\n"));
}

TEST(CoreInitTest, UnterminatedHostFieldsAreReadWithinTheirSize) {
  IPCamXConnInfo info = MakeConnInfo(kClosedPort);
  // These fills leave no terminating NUL in the fields, so reading must be bounded by the field
  // size.
  std::memset(info.szIP, 'x', sizeof(info.szIP));
  std::memset(info.szUserName, 'u', sizeof(info.szUserName));
  std::memset(info.szPassword, 'p', sizeof(info.szPassword));
  CKestrionCore core;
  EXPECT_TRUE(core.Init(&info, 0, nullptr));
  core.Release();
}

TEST(CoreInitTest, GuardedTextReadStopsAtTheUnreadablePage) {
  GuardPage pages;
  ASSERT_TRUE(pages.ok());
  // Length 6 includes the literal's NUL, which lands on the last readable byte.
  EXPECT_EQ(platform::ReadOwnText(pages.AtEnd(std::string("CH2_0", 6)), 255), "CH2_0");
  EXPECT_EQ(platform::ReadOwnText(pages.AtEnd("CH2_0"), 5), "CH2_0");  // the limit comes first
  EXPECT_EQ(platform::ReadOwnText(pages.AtEnd("CH2_0"), 255), std::nullopt);
  EXPECT_EQ(platform::ReadOwnText(pages.Unreadable(), 255), std::nullopt);
  char byte = 0;
  EXPECT_FALSE(platform::ReadOwnMemory(pages.Unreadable(), &byte, 1));
}

TEST(CoreInitTest, UnreadableTokenFailsWithTheInitLine) {
  GuardPage pages;
  ASSERT_TRUE(pages.ok());
  struct Case {
    std::string bytes;  // placed at the end of the readable page; empty: no readable byte
    bool ok;
  };
  for (const Case& c :
       {Case{"", false}, Case{"CH2_1", false}, Case{std::string("CH2_1", 6), true}}) {
    DebugLogCapture log;
    const char* token = c.bytes.empty() ? pages.Unreadable() : pages.AtEnd(c.bytes);
    IPCamXConnInfo info = MakeConnInfo(kClosedPort, token);
    CKestrionCore core;
    EXPECT_EQ(core.Init(&info, 0, nullptr), c.ok);
    // The failure line must appear exactly when Init fails, so the readable token also proves its
    // absence.
    EXPECT_EQ(
        log.Contains(">>NorVARUvuzEzu<< InitConnent IP(127.0.0.1) wCmdPort(1) wDataPort(9000) "
                     "ProfileToke Address Fail!!\n"),
        !c.ok);
    if (c.ok) {
      EXPECT_STREQ(core.ProfileToken(), "CH2_1");
    }
    core.Release();
  }
}

TEST(CoreInitTest, NullParametersFailWithTheInitLine) {
  DebugLogCapture log;
  CKestrionCore core;
  EXPECT_FALSE(core.Init(nullptr, 0, nullptr));
  EXPECT_TRUE(log.Contains(
      ">>NorVARUvuzEzu<< InitConnent IP(127.0.0.1) wCmdPort(4321) wDataPort(0) ProfileToke "
      "Address Fail!!\n"));
  core.Release();
}

}  // namespace
