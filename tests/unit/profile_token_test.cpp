/*
 * Runs a table of host tokens through MapProfileToken and checks both its answer and the output
 * string. A token already in the CH or IP_CH form gives false and leaves the output as it was.
 */
#include "core/profile_token.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct TokenCase {
  const char* host;
  const char* stored;
  bool mapped;
};

std::ostream& operator<<(std::ostream& os, const TokenCase& c) {
  return os << c.host;
}

class ProfileTokenTest : public testing::TestWithParam<TokenCase> {};

TEST_P(ProfileTokenTest, MapsOlderFormsOnly) {
  const TokenCase& c = GetParam();
  std::string out = "untouched";
  EXPECT_EQ(MapProfileToken(c.host, out), c.mapped);
  EXPECT_EQ(out, c.mapped ? c.stored : "untouched");
}

// The rows fit this split: 301 is channel 3 and stream 01 less one, so CH3_0. With a suffix the
// number counts channels from 0, so profile_2_sub gives CH3_1.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileTokenTest,
    testing::Values(TokenCase{"CH3_1", "", false}, TokenCase{"IP_CH2_0", "", false},
                    TokenCase{"profile_1", "CH1_0", true}, TokenCase{"profile_2", "CH1_1", true},
                    TokenCase{"Profile_0_Main", "CH1_0", true},
                    TokenCase{"profile_2_sub", "CH3_1", true},
                    TokenCase{"profile_301", "CH3_0", true}, TokenCase{"Profile102", "CH1_1", true},
                    TokenCase{"profile_abc", "CHabc", true}, TokenCase{"PROFILE7", "CH7", true},
                    // no channel number before the "_": counts as 0
                    TokenCase{"profile_x_main", "CH1_0", true},
                    // "profile" without the underscore keeps "_main" as it is
                    TokenCase{"profile3_main", "CH3_main", true}));

}  // namespace
