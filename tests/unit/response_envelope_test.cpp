/*
 * Tests two readers of a device's answer by table: CheckResult, which judges the result member of
 * a parsed body, and ParseDeviceTime, which turns a month-day-year text into a time record. Each
 * row feeds one parameterized test.
 */
#include "api/response_envelope.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>

#include "api/json_lookup.h"

namespace {

struct ResultCase {
  const char* body;
  bool ok;
};

// gtest prints a failing case through this operator, so the report shows the body and not the
// struct's raw bytes.
std::ostream& operator<<(std::ostream& os, const ResultCase& c) {
  return os << c.body;
}

class CheckResultTest : public testing::TestWithParam<ResultCase> {};

TEST_P(CheckResultTest, AcceptsOnlySuccessInAnyCase) {
  Json::Value root;
  // Each body must be valid JSON, so that a false answer comes from CheckResult and not from the
  // parser.
  ASSERT_TRUE(json::Parse(GetParam().body, root));
  EXPECT_EQ(CheckResult(root), GetParam().ok);
}

// Case is ignored but nothing is trimmed: "success " with its trailing space is refused. An array
// or a bare string as the root must give false as well.
INSTANTIATE_TEST_SUITE_P(Table, CheckResultTest,
                         testing::Values(ResultCase{R"({"result":"success","data":{}})", true},
                                         ResultCase{R"({"result":"SuCcEsS"})", true},
                                         ResultCase{R"({"result":"success "})", false},
                                         ResultCase{R"({"result":"failed"})", false},
                                         ResultCase{R"({"result":1})", false},
                                         ResultCase{R"({"data":{}})", false},
                                         ResultCase{R"(["result","success"])", false},
                                         ResultCase{R"("success")", false}));

struct TimeCase {
  const char* text;
  bool ok;
  // Read for accepted texts only; refused rows leave it empty.
  platform::SystemTime expected;
};

std::ostream& operator<<(std::ostream& os, const TimeCase& c) {
  return os << c.text;
}

class DeviceTimeTest : public testing::TestWithParam<TimeCase> {};

TEST_P(DeviceTimeTest, ReadsMonthDayYear) {
  const TimeCase& c = GetParam();
  platform::SystemTime t;
  // The 0xAB filling exposes a field the parser does not write: it would read 0xABAB, where the
  // checks below want 0.
  std::memset(&t, 0xAB, sizeof(t));
  const platform::SystemTime before = t;
  ASSERT_EQ(ParseDeviceTime(c.text, t), c.ok);
  if (!c.ok) {
    EXPECT_EQ(std::memcmp(&t, &before, sizeof(t)), 0) << "a refused text leaves the record";
    return;
  }
  EXPECT_EQ(t.wYear, c.expected.wYear);
  EXPECT_EQ(t.wMonth, c.expected.wMonth);
  EXPECT_EQ(t.wDay, c.expected.wDay);
  EXPECT_EQ(t.wHour, c.expected.wHour);
  EXPECT_EQ(t.wMinute, c.expected.wMinute);
  EXPECT_EQ(t.wSecond, c.expected.wSecond);
  // The weekday is not worked out from the date: 07/04/2023 was a Tuesday, yet the field stays 0.
  EXPECT_EQ(t.wDayOfWeek, 0);
  EXPECT_EQ(t.wMilliseconds, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceTimeTest,
    testing::Values(TimeCase{"07/04/2023 13:05:09", true, {2023, 7, 0, 4, 13, 5, 9, 0}},
                    TimeCase{"12-31-2024 23:59:59", true, {2024, 12, 0, 31, 23, 59, 59, 0}},
                    TimeCase{"2024-12-31 23:59:59", false, {}},
                    TimeCase{"12-31-2024 23:59:5", true, {2024, 12, 0, 31, 23, 59, 5, 0}},
                    TimeCase{"12-31-202 23:59:5", false, {}},
                    TimeCase{"12/31-2024 23:59:59", false, {}},
                    TimeCase{"12/31/2024 23-59-59", false, {}},
                    // separators away from positions 13 and 16
                    TimeCase{"99/99/99999999999:99:99", false, {}}, TimeCase{"", false, {}}));

}  // namespace
