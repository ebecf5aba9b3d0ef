/*
 * Wraps JsonCpp with fixed reader and writer settings, and gives lookups that report a missing or
 * wrongly typed member as empty instead of throwing.
 */
#include "json_text.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>

namespace sim {

bool ParseJson(std::string_view text, Json::Value& out) {
  Json::CharReaderBuilder builder;
  builder["stackLimit"] = 64;
  // Text after the value fails the parse, so {} x is refused.
  builder["failIfExtra"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), &out, &errors);
}

std::string WriteJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

const Json::Value* ObjectMember(const Json::Value& value, const char* key) {
  if (!value.isObject()) return nullptr;
  // Points into value, so it must not outlive it.
  const Json::Value* member = value.find(key, key + std::char_traits<char>::length(key));
  if (member == nullptr || !member->isObject()) return nullptr;
  return member;
}

std::optional<std::string> StringMember(const Json::Value& value, const char* key) {
  // isObject comes first because JsonCpp throws on a key lookup in, say, an array.
  if (!value.isObject() || !value.isMember(key) || !value[key].isString()) return std::nullopt;
  return value[key].asString();
}

std::optional<int> IntMember(const Json::Value& value, const char* key) {
  // isInt also takes whole numbers written as 5.0, but not 5.5 or 3000000000, which exceeds int.
  if (!value.isObject() || !value.isMember(key) || !value[key].isInt()) return std::nullopt;
  return value[key].asInt();
}

std::optional<bool> BoolMember(const Json::Value& value, const char* key) {
  if (!value.isObject() || !value.isMember(key) || !value[key].isBool()) return std::nullopt;
  return value[key].asBool();
}

}  // namespace sim
