// The reason lines quote what a recorder sent: they reach a person's
// terminal, so they carry no control characters and stay one line each.
#include "failure_reason.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FailureReasonTest, QuotedRecorderTextCannotDriveTheTerminal) {
  ConnectAttempt attempt;
  attempt.host = "192.0.2.10";
  attempt.port = 80;
  attempt.result = 1;
  const std::string hostile =
      "<html>\x1b]0;owned\x07\x1b[2J" + std::string(400, 'x') + "\r\n</html>";
  attempt.log = {
      ">>AURELCAST_KSIPCam<< CKestrionCore::Login failed http m_nIndex(0) token(CH1_0) "
      "code(404) response(" +
      hostile + ")"};
  const FailureReason reason = ExplainConnectFailure(attempt);
  EXPECT_EQ(reason.text,
            "the peer at 192.0.2.10:80 is not a recorder of this family: it answered the login "
            "with 404 (Not Found) and an HTML page");
  const std::string text = FormatReason(reason);
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos) << text;
  // "reason: ..." and one quoted line, cut to the width.
  const size_t firstEnd = text.find('\n');
  ASSERT_NE(firstEnd, std::string::npos);
  const std::string quoted = text.substr(firstEnd + 1);
  EXPECT_EQ(quoted.rfind("  plug-in: >>AURELCAST_KSIPCam<<", 0), 0u) << quoted;
  EXPECT_EQ(quoted.find('\n'), quoted.size() - 1) << "one line";
  EXPECT_LE(quoted.size(), std::string("  plug-in: ").size() + 160 + 1) << quoted;
  EXPECT_NE(quoted.find("...\n"), std::string::npos) << quoted;
}

}  // namespace
