#pragma once

// JSON text in and out, and kind-checked member access for request bodies and model files.

#include <json/value.h>

#include <optional>
#include <string>
#include <string_view>

namespace sim {

// False for anything that is not one JSON value; nesting is bounded.
bool ParseJson(std::string_view text, Json::Value& out);
std::string WriteJson(const Json::Value& value);  // compact, one line

// The member at key when value is an object and the member has the asked kind.
const Json::Value* ObjectMember(const Json::Value& value, const char* key);
std::optional<std::string> StringMember(const Json::Value& value, const char* key);
std::optional<int> IntMember(const Json::Value& value, const char* key);
std::optional<bool> BoolMember(const Json::Value& value, const char* key);

}  // namespace sim
