// Member look-up along a path with kind tests: a missing member, a member of
// another kind, or an intermediate that is not an object all count as
// missing and leave the caller's value in place.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace json {

// Deep nesting is refused instead of overflowing a small thread stack.
constexpr int kMaxNesting = 64;

bool Parse(std::string_view text, Json::Value& root);

// The value at root.path[0].path[1]..., or nullptr.
const Json::Value* Find(const Json::Value& root, std::initializer_list<const char*> path);

bool ReadString(const Json::Value& root, std::initializer_list<const char*> path, std::string& out);
bool ReadInt(const Json::Value& root, std::initializer_list<const char*> path, int32_t& out);
bool ReadUInt(const Json::Value& root, std::initializer_list<const char*> path, uint32_t& out);
bool ReadBool(const Json::Value& root, std::initializer_list<const char*> path, bool& out);
// The object or array at the path, or nullptr.
const Json::Value* FindObject(const Json::Value& root, std::initializer_list<const char*> path);
const Json::Value* FindArray(const Json::Value& root, std::initializer_list<const char*> path);

}  // namespace json
