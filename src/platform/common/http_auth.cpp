/*
 * Reads authentication challenges, picks one and builds the answer to it. ChooseChallenge runs
 * ParseChallenge over the offered values, which splits the parameters with Params;
 * AuthorizationValue then encodes the credentials with Base64 or hashes them with Md5Hex. Nothing
 * is kept between calls, so the caller carries the chosen challenge and supplies the cnonce.
 */
#include "platform/common/http_auth.h"

#include "platform/common/md5.h"

#include <cctype>
#include <cstdint>

namespace platform::detail {
namespace {

std::string Lower(std::string text) {
  // std::tolower is undefined for negative values other than EOF, hence the cast to unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// name=value pairs separated by commas; values quoted (with \ escapes) or
// bare tokens.
std::vector<std::pair<std::string, std::string>> Params(const std::string& text) {
  // Names come out in lower case, values as written, in order and with duplicates kept.
  std::vector<std::pair<std::string, std::string>> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (IsBlank(text[i]) || text[i] == ',')) ++i;
    const size_t nameStart = i;
    while (i < text.size() && text[i] != '=' && text[i] != ',' && !IsBlank(text[i])) ++i;
    std::string name = Lower(text.substr(nameStart, i - nameStart));
    while (i < text.size() && IsBlank(text[i])) ++i;
    // A name without '=' is kept with an empty value. The qop list "auth,auth-int" relies on this
    // to give its two options.
    if (i >= text.size() || text[i] != '=') {
      if (!name.empty()) out.emplace_back(name, std::string());
      continue;
    }
    ++i;
    while (i < text.size() && IsBlank(text[i])) ++i;
    std::string value;
    if (i < text.size() && text[i] == '"') {
      ++i;
      while (i < text.size() && text[i] != '"') {
        // Skips the backslash and takes the next character as it is, so an escaped quote does not
        // end the value.
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        value += text[i++];
      }
      // Steps over the closing quote; a value that lacks one runs to the end of the text.
      if (i < text.size()) ++i;
    } else {
      const size_t start = i;
      while (i < text.size() && text[i] != ',' && !IsBlank(text[i])) ++i;
      value = text.substr(start, i - start);
    }
    // A value without a name, as in "=x", has been consumed by now and is dropped.
    if (!name.empty()) out.emplace_back(name, value);
  }
  return out;
}

// A quoted-string of a header: quotes and backslashes escaped, control
// characters dropped so nothing can end the header line.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Without the cast, bytes from 0x80 up could compare as negative and be dropped as control
    // characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) continue;
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

}  // namespace

std::string Base64(const std::string& data) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 because size() - 2 would wrap around for data shorter than two bytes.
  for (; i + 2 < data.size(); i += 3) {
    // Three bytes form 24 bits, read as four 6-bit indexes. The unsigned casts keep a byte from
    // 0x80 up from spreading sign bits over the others.
    const uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << 16 |
                       static_cast<uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8 |
                       static_cast<unsigned char>(data[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One leftover byte gives two characters and "==", two give three and "=". "Ma" is 0x4D6100,
  // indexes 19, 22 and 4: "TWE=".
  if (i < data.size()) {
    uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << 16;
    if (i + 1 < data.size())
      v |= static_cast<uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < data.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool ParseChallenge(const std::string& value, AuthChallenge& out) {
  size_t start = 0;
  while (start < value.size() && IsBlank(value[start])) ++start;
  size_t end = start;
  while (end < value.size() && !IsBlank(value[end])) ++end;
  const std::string scheme = Lower(value.substr(start, end - start));
  // Filled separately, so out stays unchanged when the value is refused.
  AuthChallenge challenge;
  // A missing algorithm parameter counts as MD5, the default for Digest.
  bool algorithmOk = true;
  bool qopOffered = false;
  for (const auto& [name, param] : Params(value.substr(end))) {
    if (name == "realm") {
      challenge.realm = param;
    } else if (name == "nonce") {
      challenge.nonce = param;
    } else if (name == "opaque") {
      challenge.opaque = param;
    } else if (name == "algorithm") {
      algorithmOk = Lower(param) == "md5";
    } else if (name == "qop") {
      qopOffered = true;
      // The qop value is itself a comma-separated list, so Params splits it again.
      for (const auto& [option, unused] : Params(param)) {
        if (option == "auth") challenge.qopAuth = true;
      }
    }
  }
  if (scheme == "basic") {
    challenge.scheme = AuthChallenge::Scheme::kBasic;
  } else if (scheme == "digest") {
    // qop offered but without "auth" leaves only auth-int, which needs the body.
    if (!algorithmOk || challenge.nonce.empty() || (qopOffered && !challenge.qopAuth)) return false;
    challenge.scheme = AuthChallenge::Scheme::kDigest;
  } else {
    return false;
  }
  out = challenge;
  return true;
}

bool ChooseChallenge(const std::vector<std::string>& values, AuthChallenge& out) {
  bool found = false;
  for (const std::string& value : values) {
    AuthChallenge challenge;
    if (!ParseChallenge(value, challenge)) continue;
    // The first usable Basic is held until a Digest replaces it. For Basic, Digest A, Digest B the
    // result is Digest A, as the loop stops there.
    if (!found || challenge.scheme == AuthChallenge::Scheme::kDigest) {
      out = challenge;
      found = true;
    }
    if (challenge.scheme == AuthChallenge::Scheme::kDigest) break;
  }
  return found;
}

std::string AuthorizationValue(const AuthChallenge& challenge, const std::string& method,
                               const std::string& uri, const std::string& user,
                               const std::string& password, const std::string& cnonce) {
  // Basic uses neither method, uri nor cnonce.
  if (challenge.scheme == AuthChallenge::Scheme::kBasic) {
    return "Basic " + Base64(user + ":" + password);
  }
  // The hashes take the raw text; escapes are added just for the header line.
  const std::string ha1 = Md5Hex(user + ":" + challenge.realm + ":" + password);
  // method and uri must match the request being sent, since the server computes this hash from
  // them too.
  const std::string ha2 = Md5Hex(method + ":" + uri);
  std::string value = "Digest username=" + Quoted(user) + ", realm=" + Quoted(challenge.realm) +
                      ", nonce=" + Quoted(challenge.nonce) + ", uri=" + Quoted(uri);
  if (challenge.qopAuth) {
    // The header and the hash must carry the same eight-digit count, or the server arrives at
    // another response.
    const std::string nc = "00000001";
    value += ", qop=auth, nc=" + nc + ", cnonce=" + Quoted(cnonce) + ", response=" +
             Quoted(Md5Hex(ha1 + ":" + challenge.nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2));
  } else {
    // Without qop the hash covers neither a count nor a cnonce, so the header names neither.
    value += ", response=" + Quoted(Md5Hex(ha1 + ":" + challenge.nonce + ":" + ha2));
  }
  // The server expects its opaque text back unchanged; when it sent none, the parameter is left
  // out.
  if (!challenge.opaque.empty()) value += ", opaque=" + Quoted(challenge.opaque);
  return value + ", algorithm=MD5";
}

}  // namespace platform::detail
