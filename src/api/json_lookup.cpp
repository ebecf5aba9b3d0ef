/*
 * Turns answer text into a JSON tree and reads typed values out of it without throwing on odd
 * input. Callers run Parse first and then hand the root to the readers, which all go through Find
 * and add one kind test to the node it returns. Returned pointers point into the caller's root, so
 * they last only while that root is alive and unchanged.
 */
#include "api/json_lookup.h"

#include <memory>

namespace json {

bool Parse(std::string_view text, Json::Value& root) {
  Json::CharReaderBuilder builder;
  builder["stackLimit"] = kMaxNesting;
  builder["collectComments"] = false;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    return reader->parse(text.data(), text.data() + text.size(), &root, &errors);
  } catch (const std::exception&) {
    // jsoncpp throws when the nesting limit is exceeded.
    return false;
  }
}

const Json::Value* Find(const Json::Value& root, std::initializer_list<const char*> path) {
  const Json::Value* node = &root;
  for (const char* key : path) {
    // Tested before each step because jsoncpp's find rejects a value that is neither object nor
    // null. An empty path skips the loop and gives root itself.
    if (!node->isObject()) return nullptr;
    node = node->find(key, key + std::char_traits<char>::length(key));
    if (node == nullptr) return nullptr;
  }
  return node;
}

bool ReadString(const Json::Value& root, std::initializer_list<const char*> path,
                std::string& out) {
  const Json::Value* v = Find(root, path);
  if (v == nullptr || !v->isString()) return false;
  out = v->asString();
  return true;
}

bool ReadInt(const Json::Value& root, std::initializer_list<const char*> path, int32_t& out) {
  const Json::Value* v = Find(root, path);
  // The test covers range as well as kind, so asInt cannot throw: 3000000000 fails here but passes
  // in ReadUInt, and -1 does the reverse.
  if (v == nullptr || !v->isInt()) return false;
  out = v->asInt();
  return true;
}

bool ReadUInt(const Json::Value& root, std::initializer_list<const char*> path, uint32_t& out) {
  const Json::Value* v = Find(root, path);
  if (v == nullptr || !v->isUInt()) return false;
  out = v->asUInt();
  return true;
}

bool ReadBool(const Json::Value& root, std::initializer_list<const char*> path, bool& out) {
  const Json::Value* v = Find(root, path);
  if (v == nullptr || !v->isBool()) return false;
  out = v->asBool();
  return true;
}

const Json::Value* FindObject(const Json::Value& root, std::initializer_list<const char*> path) {
  const Json::Value* v = Find(root, path);
  return (v != nullptr && v->isObject()) ? v : nullptr;
}

const Json::Value* FindArray(const Json::Value& root, std::initializer_list<const char*> path) {
  const Json::Value* v = Find(root, path);
  return (v != nullptr && v->isArray()) ? v : nullptr;
}

}  // namespace json
