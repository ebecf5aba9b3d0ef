/*
 * Checks the JSON lookup helpers on parsed text. A path that ends in another kind, or tries to
 * pass through a plain value, counts as missing and leaves the caller's variable alone.
 */
#include "api/json_lookup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(JsonLookupTest, WrongKindsCountAsMissingAndLeaveTheValue) {
  Json::Value root;
  ASSERT_TRUE(json::Parse(R"({"data":{"n":5,"s":"x","b":true,"arr":[1],"obj":"notobj"}})", root));
  int32_t n = -1;
  std::string s = "keep";
  bool b = false;
  EXPECT_TRUE(json::ReadInt(root, {"data", "n"}, n));
  EXPECT_EQ(n, 5);
  EXPECT_FALSE(json::ReadInt(root, {"data", "s"}, n));
  EXPECT_EQ(n, 5);
  EXPECT_FALSE(json::ReadString(root, {"data", "n"}, s));
  EXPECT_EQ(s, "keep");
  // "obj" holds a string here, so the path cannot go on to "inner" and must end as missing.
  EXPECT_FALSE(json::ReadString(root, {"data", "obj", "inner"}, s));
  EXPECT_FALSE(json::ReadBool(root, {"data", "arr", "0"}, b));
  EXPECT_TRUE(json::ReadBool(root, {"data", "b"}, b));
  EXPECT_TRUE(b);
  EXPECT_EQ(json::FindObject(root, {"data", "obj"}), nullptr);
  EXPECT_NE(json::FindArray(root, {"data", "arr"}), nullptr);
}

TEST(JsonLookupTest, HostileTextsFailToParse) {
  Json::Value root;
  EXPECT_FALSE(json::Parse(std::string(100000, '['), root));
  // These brackets balance, so only the nesting depth of 5000 can make the parse fail.
  EXPECT_FALSE(json::Parse(std::string(5000, '[') + std::string(5000, ']'), root));
  EXPECT_FALSE(json::Parse(R"({"result":"success",)", root));
  EXPECT_FALSE(json::Parse("", root));
}

}  // namespace
