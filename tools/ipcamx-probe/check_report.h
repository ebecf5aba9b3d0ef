// The result of ipcamx-probe check: one row per check, pictures of the
// streams and the motion zones, printed as a table and written as JSON and
// as one self-contained HTML page.
#pragma once

#include <string>
#include <vector>

enum class CheckResult { kWorks, kPartial, kFails, kNotOffered };

const char* CheckResultText(CheckResult result);

struct CheckRow {
  std::string name;
  CheckResult result = CheckResult::kFails;
  std::string figure;            // what shows the result
  std::vector<std::string> log;  // the plug-in's lines that explain a failure
};

struct CheckPicture {
  std::string label;  // "CH1 main"
  std::string png;    // the file's bytes
};

struct CheckReport {
  std::string recorder;  // "127.0.0.1:8080 (simulator nvr8-dual)"
  std::vector<CheckRow> rows;
  std::vector<CheckPicture> pictures;
  std::vector<std::string> motionGrid;  // 16 rows of '#' and '.', empty when none was read
};

// "12 checks: 10 works, 1 partial, 1 fails, 0 not offered".
std::string CheckSummary(const CheckReport& report);
// The printed table; failed rows carry their log lines under them.
std::string CheckTable(const CheckReport& report);
std::string CheckJson(const CheckReport& report);
std::string CheckHtml(const CheckReport& report);

std::string Base64(const std::string& bytes);
// secret replaced by "***" where it stands as itself (a word of its own, a
// URL's user information, a quoted value), never inside another word; text
// unchanged when secret is empty.
std::string Redacted(std::string text, const std::string& secret);
// The report with the secret taken out of every text.
void RedactReport(CheckReport& report, const std::string& secret);
