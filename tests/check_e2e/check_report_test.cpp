// The check report's texts: escaping, base64 and the password taken out.
#include "check_report.h"

#include <gtest/gtest.h>

namespace {

// Holds one row each that works, fails and is not offered, with text that needs escaping in JSON
// and HTML and a log line that contains the password.
CheckReport Sample() {
  CheckReport report;
  report.recorder = "10.0.0.5:80 user admin";
  report.rows.push_back(CheckRow{"login", CheckResult::kWorks, "connected in 20 ms", {}});
  report.rows.push_back(CheckRow{"config: colour",
                                 CheckResult::kFails,
                                 "read <failed> \"x\"",
                                 {"answer for pw=Hunter2&more", "second\tline"}});
  report.rows.push_back(CheckRow{"PTZ", CheckResult::kNotOffered, "none", {}});
  // The length is given because the bytes are data, not text. Six bytes make exactly eight base64
  // characters without padding, the "iVBORw0K" expected below.
  report.pictures.push_back(CheckPicture{"CH1 main", std::string("\x89PNG\r\n", 6)});
  report.motionGrid = {"#.", ".#"};
  return report;
}

TEST(CheckReportTest, Base64OfEveryTailLength) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}};
  for (const auto& c : cases) EXPECT_EQ(Base64(c.in), c.out) << c.in;
  // The length keeps the zero byte, at which a plain literal would end. The bits of ff 00 10 split
  // into 63, 48, 0 and 16, which are "/", "w", "A" and "Q". The high first byte also shows that
  // bytes are not sign-extended.
  EXPECT_EQ(Base64(std::string("\xff\x00\x10", 3)), "/wAQ");
}

TEST(CheckReportTest, SummaryTableJsonAndHtml) {
  const CheckReport report = Sample();
  EXPECT_EQ(CheckSummary(report), "3 checks: 1 works, 0 partial, 1 fails, 1 not offered");

  const std::string table = CheckTable(report);
  EXPECT_NE(table.find("config: colour  fails"), std::string::npos) << table;
  EXPECT_NE(table.find("    log: answer for pw=Hunter2&more\n"), std::string::npos) << table;

  const std::string json = CheckJson(report);
  EXPECT_NE(json.find("\"figure\": \"read <failed> \\\"x\\\"\""), std::string::npos) << json;
  // The tab in the second log line has to be escaped, since JSON strings allow no raw control
  // characters.
  EXPECT_NE(json.find("\"second\\u0009line\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"result\": \"not offered\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"png_base64\": \"iVBORw0K\""), std::string::npos) << json;

  const std::string html = CheckHtml(report);
  // Recorder text never becomes markup; failed rows fold their log lines.
  EXPECT_NE(html.find("read &lt;failed&gt; &quot;x&quot;"), std::string::npos);
  EXPECT_EQ(html.find("<failed>"), std::string::npos);
  EXPECT_NE(html.find("<details><summary>plug-in log</summary><pre>answer for pw=Hunter2&amp;more"),
            std::string::npos);
  EXPECT_NE(html.find("src=\"data:image/png;base64,iVBORw0K\""), std::string::npos);
  // The first grid row, "#.", becomes one marked cell and one plain cell.
  EXPECT_NE(html.find("<tr><td class=\"on\"></td><td></td></tr>"), std::string::npos);
  EXPECT_EQ(html.find("http"), std::string::npos) << "the page needs no network";
}

TEST(CheckReportTest, RedactionTakesThePasswordOutOfEveryText) {
  CheckReport report = Sample();
  report.recorder += " Hunter2";
  report.rows[0].figure = "Hunter2Hunter2";
  // Changes the report itself, so it has to run before the three texts are made from it.
  RedactReport(report, "Hunter2");
  for (const std::string& text : {CheckTable(report), CheckJson(report), CheckHtml(report)}) {
    EXPECT_EQ(text.find("Hunter2"), std::string::npos) << text;
  }
  // Fourteen characters become six stars, so the mask does not show how long the password is.
  EXPECT_EQ(report.rows[0].figure, "******");
  EXPECT_EQ(Redacted("abc", ""), "abc");
}

}  // namespace
