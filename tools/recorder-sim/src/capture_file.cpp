/*
 * Turns the JSON text of a capture into a Capture, throwing at the first fault it meets.
 * LoadCapture checks the size on disk, reads the bytes and hands them to ParseCapture, which
 * settles the format version before it reads other fields and then has Exchange convert the
 * recorded exchanges one by one. The helpers carry the file name and a "where" text down with
 * them, so a message can point at the exact exchange. IsCaptureFile stands apart: it only looks
 * for a key near the start of a file and parses nothing.
 */
#include "capture_file.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "json_text.h"

namespace sim {
namespace {

// Callers depend on this not returning: after a failed check they go straight on to dereference
// pointers and index strings, with no return of their own.
[[noreturn]] void Fail(const std::string& name, const std::string& what) {
  throw std::runtime_error("capture " + name + ": " + what);
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Counts from 1 for the reader of the message: index 0 gives "exchange 1".
std::string Where(size_t index) {
  return "exchange " + std::to_string(index + 1);
}

// An absent key and an empty text both come back empty, so callers cannot tell them apart. A key
// that is present with another type, null included, is refused.
std::string OptionalText(const Json::Value& v, const char* key, const std::string& name,
                         const std::string& where) {
  if (!v.isMember(key)) return {};
  if (!v[key].isString()) Fail(name, where + ": \"" + key + "\" must be a text");
  return v[key].asString();
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "body" holds a text body, "body_hex" one that is not UTF-8.
std::string Body(const Json::Value& v, const std::string& name, const std::string& where) {
  // "body_hex" wins when both keys are present; "body" is then not looked at.
  if (v.isMember("body_hex")) {
    const std::string hex = OptionalText(v, "body_hex", name, where);
    // The loop below reads digits in pairs, so an even length is what keeps hex[i + 1] inside the
    // text.
    if (hex.size() % 2 != 0) Fail(name, where + ": \"body_hex\" has an odd length");
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
      const int hi = HexDigit(hex[i]);
      const int lo = HexDigit(hex[i + 1]);
      if (hi < 0 || lo < 0) Fail(name, where + ": \"body_hex\" is not hexadecimal");
      // The first digit of a pair is the high half: "4f" gives 4 * 16 + 15 = 79, the letter O.
      out += static_cast<char>(hi * 16 + lo);
    }
    return out;
  }
  return OptionalText(v, "body", name, where);
}

// Keeps the headers in file order with repeated names intact, which a map would lose. No "headers"
// key means an empty list, but a null there is refused as not being an array.
CaptureHeaders Headers(const Json::Value& v, const std::string& name, const std::string& where) {
  CaptureHeaders out;
  if (!v.isMember("headers")) return out;
  const Json::Value& list = v["headers"];
  if (!list.isArray()) Fail(name, where + ": \"headers\" must be an array of [name, value]");
  for (const Json::Value& h : list) {
    if (!h.isArray() || h.size() != 2 || !h[0].isString() || !h[1].isString()) {
      Fail(name, where + ": \"headers\" must be an array of [name, value]");
    }
    out.emplace_back(h[0].asString(), h[1].asString());
  }
  return out;
}

// What comes out has a status from 100 to 599, a non-empty failed text, or both. A status of 0
// therefore implies that failed says why.
CaptureExchange Exchange(const Json::Value& e, size_t index, const std::string& name) {
  const std::string where = Where(index);
  if (!e.isObject()) Fail(name, where + " is not an object");
  const Json::Value* request = ObjectMember(e, "request");
  if (request == nullptr) Fail(name, where + " has no \"request\" object");
  CaptureExchange x;
  x.method = OptionalText(*request, "method", name, where);
  x.target = OptionalText(*request, "target", name, where);
  // The emptiness tests come first so that target[0] is only read from a non-empty text.
  if (x.method.empty() || x.target.empty() || x.target[0] != '/') {
    Fail(name, where + ": the request needs a \"method\" and a \"target\" starting with /");
  }
  // "/a/b?x=1" gives "/a/b". Without a question mark, find returns npos and substr takes the whole
  // target.
  x.path = x.target.substr(0, x.target.find('?'));
  x.requestHeaders = Headers(*request, name, where);
  x.requestBody = Body(*request, name, where);
  x.failed = OptionalText(e, "failed", name, where);
  // Both reasons share one field; "abandoned" is consulted only when "failed" gave nothing.
  if (x.failed.empty()) x.failed = OptionalText(e, "abandoned", name, where);
  if (e.isMember("duration_ms")) {
    if (!e["duration_ms"].isNumeric()) Fail(name, where + ": \"duration_ms\" must be a number");
    x.durationMs = e["duration_ms"].asDouble();
  }
  // An explicit null counts as no answer, so such an exchange needs a reason just as one without
  // the key does.
  if (e.isMember("answer") && !e["answer"].isNull()) {
    const Json::Value* answer = ObjectMember(e, "answer");
    if (answer == nullptr) Fail(name, where + ": \"answer\" must be an object");
    const std::optional<int> status = IntMember(*answer, "status");
    if (!status || *status < 100 || *status > 599) {
      Fail(name, where + ": the answer's \"status\" must be an HTTP status from 100 to 599");
    }
    x.status = *status;
    x.answerHeaders = Headers(*answer, name, where);
    x.answerBody = Body(*answer, name, where);
  } else if (x.failed.empty()) {
    Fail(name, where + " has neither an answer nor a \"failed\" or \"abandoned\" reason");
  }
  return x;
}

}  // namespace

// A header that is absent and one with an empty value give the same result.
std::string HeaderValue(const CaptureHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (SameName(key, name)) return value;
  }
  return {};
}

Capture ParseCapture(std::string_view text, const std::string& name) {
  // LoadCapture makes the same check on the file size; this one covers text handed in directly.
  if (text.size() > kCaptureMaxBytes) {
    Fail(name, std::to_string(text.size()) + " bytes, more than the " +
                   std::to_string(kCaptureMaxBytes >> 20) + " MiB a capture may hold");
  }
  Json::Value root;
  if (!ParseJson(text, root)) Fail(name, "not valid JSON (truncated or not a capture file)");
  if (!root.isObject()) Fail(name, "not a JSON object");
  Capture c;
  c.name = name;
  const Json::Value& format = root["capture_format"];
  if (format.isNull()) Fail(name, "not a capture file (no \"capture_format\")");
  if (!format.isInt() || format.asInt() < 1) {
    Fail(name, "\"capture_format\" must be a whole number from 1");
  }
  c.format = format.asInt();
  // Tested before the remaining fields, so a newer layout is reported as a version problem rather
  // than as some odd field error.
  if (c.format > kCaptureFormat) {
    Fail(name, "format version " + std::to_string(c.format) +
                   " is newer than this simulator reads (" + std::to_string(kCaptureFormat) +
                   "); replay it with a newer recorder-sim");
  }
  c.probeVersion = OptionalText(root, "probe_version", name, "the file");
  c.pluginVersion = OptionalText(root, "plugin_version", name, "the file");
  c.capturedAt = OptionalText(root, "captured_at", name, "the file");
  c.anonymized = BoolMember(root, "anonymized").value_or(false);
  c.complete = BoolMember(root, "complete").value_or(true);
  if (const Json::Value* recorder = ObjectMember(root, "recorder"); recorder != nullptr) {
    c.httpPort = IntMember(*recorder, "http_port").value_or(0);
  }
  const Json::Value& exchanges = root["exchanges"];
  // A missing key reads as null and fails here. An empty array passes, but the login check below
  // refuses it.
  if (!exchanges.isArray()) Fail(name, "\"exchanges\" must be an array");
  c.exchanges.reserve(exchanges.size());
  for (Json::ArrayIndex i = 0; i < exchanges.size(); ++i) {
    c.exchanges.push_back(Exchange(exchanges[i], i, name));
  }
  bool login = false;
  for (const CaptureExchange& x : c.exchanges) {
    // Compares path, not target, so a query on the login request makes no difference.
    login = login || (x.path == "/API/Web/Login" && x.status == 200);
  }
  if (!login) {
    Fail(name,
         "no login exchange: the capture never saw the recorder accept a login "
         "(POST /API/Web/Login answered 200)");
  }
  return c;
}

Capture LoadCapture(const std::string& path) {
  namespace fs = std::filesystem;
  // With an error_code, file_size reports failure instead of throwing its own exception type, and
  // the message keeps the common "capture NAME: ..." form.
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) Fail(path, "cannot read it (" + ec.message() + ")");
  // Refused before it is read, so a huge file costs nothing.
  if (size > kCaptureMaxBytes) {
    Fail(path, std::to_string(size) + " bytes, more than the " +
                   std::to_string(kCaptureMaxBytes >> 20) + " MiB a capture may hold");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(path, "cannot read it");
  std::ostringstream text;
  // An empty file inserts nothing here, and ParseCapture then refuses the empty text.
  text << in.rdbuf();
  return ParseCapture(text.str(), path);
}

bool IsCaptureFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // The quoted key has to lie wholly within the first 4096 bytes to be found.
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A shorter file fills only part of the buffer; gcount tells how much, and the padding is cut
  // off.
  head.resize(static_cast<size_t>(in.gcount()));
  return head.find("\"capture_format\"") != std::string::npos;
}

}  // namespace sim
