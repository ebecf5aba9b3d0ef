#include "capture_writer.h"

#include <json/json.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

constexpr char kRedacted[] = "[redacted]";
// Shorter secrets would match ordinary text; they are still cut from headers and members.
constexpr size_t kSweptSecretLength = 4;

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// above 0x7F become where char is signed.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// False for an empty or unparsable body, which is an ordinary case here: the caller then leaves
// that body as it is, so the parser's message is dropped.
bool ParseJsonText(const std::string& text, Json::Value& out) {
  if (text.empty()) return false;
  Json::CharReaderBuilder builder;
  builder["stackLimit"] = 64;
  std::string ignored;
  std::istringstream in(text);
  return Json::parseFromStream(builder, in, &out, &ignored);
}

std::string Compact(const Json::Value& v) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, v);
}

// Matches parts of names in any letter case, so "SessionId" counts through "session". A new entry
// in the list must be lower case, or it never matches.
bool SecretMember(const std::string& name) {
  const std::string n = Lower(name);
  for (const char* part : {"password", "passwd", "pwd", "token", "cookie", "session", "secret",
                           "csrf", "user_name", "username", "nonce"}) {
    if (n.find(part) != std::string::npos) return true;
  }
  return false;
}

bool IdentityMember(const std::string& name, std::string& kind) {
  const std::string n = Lower(name);
  if (n == "device_name" || n == "devicename") {
    kind = "Device";
  } else if (n == "channel_name" || n == "channelname") {
    kind = "Channel";
  } else if (n.find("serial") != std::string::npos || n == "sn" || n == "device_sn") {
    kind = "Serial";
  } else {
    return false;
  }
  return true;
}

// Walks a JSON value: secret members are cut (their texts kept to sweep
// elsewhere), identities noted with their kind.
bool CutSecrets(Json::Value& v, std::set<std::string>& secrets,
                std::map<std::string, std::string>* identities) {
  bool changed = false;
  if (v.isObject()) {
    for (const std::string& name : v.getMemberNames()) {
      Json::Value& member = v[name];
      std::string kind;
      if (SecretMember(name) && member.isString()) {
        // A member that already holds the marker is no change, so a body cut earlier is not
        // rewritten.
        if (member.asString() != kRedacted) {
          // The text must be saved before the next line overwrites it.
          secrets.insert(member.asString());
          member = kRedacted;
          changed = true;
        }
      } else if (identities != nullptr && member.isString() && IdentityMember(name, kind)) {
        identities->emplace(member.asString(), kind);
      } else {
        // The recursive call stands left of the || on purpose: the other way round, the first
        // change would stop the walk and leave later members uncut.
        changed = CutSecrets(member, secrets, identities) || changed;
      }
    }
  } else if (v.isArray()) {
    for (Json::Value& e : v) changed = CutSecrets(e, secrets, identities) || changed;
  }
  return changed;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  // The search resumes after the inserted text, so a replacement that contains the original cannot
  // loop forever.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Each text field of an exchange, for sweeps.
template <typename Fn>
void EachText(CapturedExchange& x, Fn fn) {
  fn(x.target);
  for (auto& [name, value] : x.requestHeaders) fn(value);
  fn(x.requestBody);
  fn(x.reason);
  for (auto& [name, value] : x.answerHeaders) fn(value);
  fn(x.answerBody);
  fn(x.failed);
}

// "a=b; path=/" -> "b"
std::string CookieValue(const std::string& header) {
  const std::string pair = header.substr(0, header.find(';'));
  const size_t eq = pair.find('=');
  // Without an equals sign the whole text counts as the value, which lets a bare token header pass
  // through here too.
  return eq == std::string::npos ? pair : pair.substr(eq + 1);
}

bool ValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Sequence length from the lead byte: 0xC3 >> 5 is 6, so 2 bytes; 0xE2 >> 4 is 14, so 3; 0xF0
    // >> 3 is 30, so 4. A stray continuation byte such as 0x80 gives 0 and fails.
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      // Continuation bytes have 10 as their top two bits, 0x80 to 0xBF.
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    }
    i += n;
  }
  return true;
}

// Writes exactly one of two members: "body" for valid UTF-8, otherwise "body_hex" with two digits
// per byte, since a JSON string cannot carry arbitrary bytes. A reader has to check for both.
void PutBody(Json::Value& out, const std::string& body) {
  if (ValidUtf8(body)) {
    out["body"] = body;
    return;
  }
  std::string hex;
  char digits[3];
  for (unsigned char c : body) {
    std::snprintf(digits, sizeof digits, "%02x", c);
    hex += digits;
  }
  out["body_hex"] = hex;
}

// Pairs in an array keep the order and repeated names, such as several Set-Cookie headers; a JSON
// object would hold one value per name.
Json::Value HeadersJson(const HeaderList& headers) {
  Json::Value list(Json::arrayValue);
  for (const auto& [name, value] : headers) {
    Json::Value pair(Json::arrayValue);
    pair.append(name);
    pair.append(value);
    list.append(pair);
  }
  return list;
}

void Anonymize(std::vector<CapturedExchange>& exchanges, const CaptureFacts& facts,
               const std::map<std::string, std::string>& identities) {
  // Replacements, the longest original first so that one name inside
  // another does not leave a piece behind.
  std::map<std::string, std::string> standIns;
  // Each kind is numbered on its own, starting at 1.
  std::map<std::string, int> counts;
  auto add = [&](const std::string& original, const std::string& kind,
                 const std::string& form) -> std::string {
    if (original.size() < 2) return original;
    if (auto it = standIns.find(original); it != standIns.end()) return it->second;
    // form holds one %d or %02X for the count of this kind.
    const int n = ++counts[kind];
    std::string standIn = form;
    // With "SN%06d" and n = 1, at is 2 and the four characters there become "000001", giving
    // "SN000001".
    const size_t at = standIn.find('%');
    char number[16];
    if (standIn.compare(at, 4, "%02X") == 0) {
      std::snprintf(number, sizeof number, "%02X", static_cast<unsigned>(n & 0xFF));
      standIn.replace(at, 4, number);
    } else if (standIn.compare(at, 4, "%06d") == 0) {
      std::snprintf(number, sizeof number, "%06d", n);
      standIn.replace(at, 4, number);
    } else {
      standIn.replace(at, 2, std::to_string(n));
    }
    standIns.emplace(original, standIn);
    return standIn;
  };
  const std::regex mac("([0-9A-Fa-f]{2}[:-]){5}[0-9A-Fa-f]{2}");
  const std::regex ipv4("\\b(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\b");
  for (CapturedExchange& x : exchanges) {
    // This pass only collects. The regex iterators point into text, so it must not change until
    // they are done.
    EachText(x, [&](std::string& text) {
      for (std::sregex_iterator it(text.begin(), text.end(), mac), end; it != end; ++it) {
        const std::string found = it->str();
        std::string bare;
        for (char c : found) {
          if (std::isxdigit(static_cast<unsigned char>(c))) bare += c;
        }
        std::string colon = found, dash = found;
        std::replace(colon.begin(), colon.end(), '-', ':');
        std::replace(dash.begin(), dash.end(), ':', '-');
        // Keyed on the lower-case colon form, so AA-BB-CC-DD-EE-FF and aa:bb:cc:dd:ee:ff share one
        // number.
        const std::string standIn = add(Lower(colon), "mac", "02:00:00:00:00:%02X");
        // The same address in its other spellings.
        std::string upper = colon;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        std::string upperDash = upper;
        std::replace(upperDash.begin(), upperDash.end(), ':', '-');
        std::string upperBare = bare;
        for (char& c : upperBare)
          c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (const std::string& form :
             {found, upper, Lower(dash), upperDash, Lower(bare), upperBare}) {
          standIns.emplace(form, standIn);
        }
      }
      for (std::sregex_iterator it(text.begin(), text.end(), ipv4), end; it != end; ++it) {
        const std::string found = it->str();
        // Masks and the unspecified address say nothing about the site.
        if (found.rfind("255.", 0) == 0 || found == "0.0.0.0") continue;
        add(found, "ip", "192.0.2.%d");
      }
    });
  }
  // A numeric host is left to the address scan above; only a host name needs its own entry.
  if (!std::regex_match(facts.host, ipv4)) add(facts.host, "host", "recorder-%d.invalid");
  for (const auto& [original, kind] : identities) {
    add(original, kind,
        kind == "Device"   ? "Device %d"
        : kind == "Serial" ? "SN%06d"
                           : "Channel %d");
  }
  std::vector<std::pair<std::string, std::string>> swaps(standIns.begin(), standIns.end());
  // Were "Gate" swapped before "Gate 2", the latter would end up as "Channel 1 2". Entries of
  // equal length keep the map's alphabetical order, so the result is repeatable.
  std::stable_sort(swaps.begin(), swaps.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  for (CapturedExchange& x : exchanges) {
    EachText(x, [&](std::string& text) {
      for (const auto& [from, to] : swaps) ReplaceAll(text, from, to);
    });
  }
}

}  // namespace

// Works on its own copy of the list. Collecting finishes for all exchanges before any sweep
// starts, because a secret first seen in a late exchange may also occur in an earlier one.
std::vector<CapturedExchange> Sanitized(std::vector<CapturedExchange> exchanges,
                                        const CaptureFacts& facts) {
  std::set<std::string> secrets;
  if (!facts.password.empty()) secrets.insert(facts.password);
  std::map<std::string, std::string> identities;
  for (CapturedExchange& x : exchanges) {
    for (auto& [name, value] : x.requestHeaders) {
      const std::string n = Lower(name);
      if (n == "authorization" || n == "proxy-authorization") {
        // Keeps the scheme, the text up to the first space: "Digest username=..." becomes "Digest
        // [redacted]".
        value = value.substr(0, value.find(' ')) + " " + kRedacted;
      } else if (n == "cookie" || n == "x-csrftoken") {
        std::istringstream parts(value);
        // "a=1; b=2" yields "1" and "2"; std::ws drops the blank after each semicolon.
        for (std::string part; std::getline(parts >> std::ws, part, ';');) {
          secrets.insert(CookieValue(part));
        }
        secrets.insert(value);
        value = kRedacted;
      }
    }
    for (auto& [name, value] : x.answerHeaders) {
      const std::string n = Lower(name);
      if (n == "set-cookie") {
        secrets.insert(CookieValue(value));
        value = kRedacted;
      } else if (n == "x-csrftoken" || n == "authentication-info") {
        secrets.insert(value);
        value = kRedacted;
      }
    }
    for (std::string* body : {&x.requestBody, &x.answerBody}) {
      Json::Value v;
      if (!ParseJsonText(*body, v)) continue;
      // A body in which nothing was cut keeps its exact bytes; a cut one is written anew, so its
      // spacing and member order may differ from what was sent.
      if (CutSecrets(v, secrets, facts.anonymize ? &identities : nullptr)) *body = Compact(v);
    }
  }
  // Input that was cut before yields the marker itself as a secret, for example from its cookie
  // header.
  secrets.erase(kRedacted);
  for (CapturedExchange& x : exchanges) {
    EachText(x, [&](std::string& text) {
      for (const std::string& secret : secrets) {
        if (secret.size() >= kSweptSecretLength) ReplaceAll(text, secret, kRedacted);
      }
    });
  }
  if (facts.anonymize) Anonymize(exchanges, facts, identities);
  return exchanges;
}

// Sets complete as well as writing it into the file, so the caller need not parse the result.
std::string CaptureJson(const std::vector<CapturedExchange>& exchanges, const CaptureFacts& facts,
                        bool& complete) {
  Json::Value root(Json::objectValue);
  root["capture_format"] = kCaptureFormatVersion;
  root["probe_version"] = facts.probeVersion;
  root["plugin_version"] = facts.pluginVersion;
  root["captured_at"] = facts.capturedAt;
  root["anonymized"] = facts.anonymize;
  root["recorder"]["http_port"] = facts.httpPort;
  bool login = false;
  bool failed = false;
  Json::Value list(Json::arrayValue);
  for (const CapturedExchange& x : exchanges) {
    Json::Value e(Json::objectValue);
    // The casts pick one Json::Value constructor; other integer types of the same width can be
    // ambiguous.
    e["seq"] = static_cast<Json::UInt64>(x.seq);
    e["at_ms"] = static_cast<Json::Int64>(x.atMs);
    e["duration_ms"] = static_cast<Json::Int64>(x.durationMs);
    Json::Value& request = e["request"];
    request["method"] = x.method;
    request["target"] = x.target;
    request["version"] = x.version;
    request["headers"] = HeadersJson(x.requestHeaders);
    PutBody(request, x.requestBody);
    if (x.answered) {
      Json::Value& answer = e["answer"];
      answer["status"] = x.status;
      answer["reason"] = x.reason;
      answer["headers"] = HeadersJson(x.answerHeaders);
      PutBody(answer, x.answerBody);
    }
    // The same text goes under "abandoned" or "failed", but only the latter makes the capture
    // incomplete.
    if (!x.failed.empty()) {
      e[x.abandoned ? "abandoned" : "failed"] = x.failed;
      failed = failed || !x.abandoned;
    }
    // One successful login anywhere is enough. The query is cut off first, so "/API/Web/Login?x=1"
    // counts as well.
    login = login || (x.answered && x.status == 200 &&
                      x.target.substr(0, x.target.find('?')) == "/API/Web/Login");
    list.append(e);
  }
  complete = login && !failed;
  root["complete"] = complete;
  root["exchanges"] = list;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = " ";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, root) + "\n";
}
