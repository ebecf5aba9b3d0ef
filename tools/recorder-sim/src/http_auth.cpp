/*
 * Issues login challenges and checks the answers against one account. For Digest, Challenge stores
 * a fresh nonce, and Check accepts only an answer built on a nonce still stored, so a client needs
 * a challenge first. Basic keeps nothing between the two calls. The mutex guards the nonce list
 * and the random generator; the account fields are not changed after construction.
 */
#include "http_auth.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

namespace sim {
namespace {
constexpr size_t kNoncesKept = 256;

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// name=value pairs of a Digest header, values quoted or not.
std::map<std::string, std::string> DigestParams(const std::string& text) {
  // For username="bob", nc=00000001 the result maps username to bob and nc to 00000001. Names are
  // lowercased, a repeated name keeps its last value, and text without a further = ends the scan.
  std::map<std::string, std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == ',')) ++i;
    const size_t eq = text.find('=', i);
    if (eq == std::string::npos) break;
    std::string name = Lower(text.substr(i, eq - i));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    i = eq + 1;
    std::string value;
    if (i < text.size() && text[i] == '"') {
      ++i;
      while (i < text.size() && text[i] != '"') {
        // A backslash makes the next character literal, so an escaped quote does not end the
        // value.
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        value += text[i++];
      }
      ++i;
    } else {
      // An unquoted value runs to the next comma, or to the end of the text.
      const size_t end = text.find(',', i);
      value = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
      while (!value.empty() && value.back() == ' ') value.pop_back();
      i = end == std::string::npos ? text.size() : end;
    }
    out[name] = value;
  }
  return out;
}
}  // namespace

std::string Md5Hex(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  std::string out;
  // Two hex digits and the terminating zero.
  char buf[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", digest[i]);
    out += buf;
  }
  return out;
}

bool Base64Decode(const std::string& text, std::string& out) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  out.clear();
  // bits collects six bits per character and count tells how many are not yet written. For TW the
  // values 19 and 22 give 1238 with count 12; shifting right by 4 writes 77, the letter M, and
  // leaves 4 bits waiting. Older bits that shift out at the top were already written.
  unsigned bits = 0;
  int count = 0;
  size_t padding = 0;
  for (char c : text) {
    if (c == '=') {
      ++padding;
      continue;
    }
    // Padding may only end the text; a character after = makes it invalid. On failure out may hold
    // a partial result.
    if (padding > 0) return false;
    const size_t v = kAlphabet.find(c);
    if (v == std::string::npos) return false;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return padding <= 2;
}

HttpAuthenticator::HttpAuthenticator(AuthScheme scheme, std::string user, std::string password,
                                     std::string realm)
    : scheme_(scheme),
      user_(std::move(user)),
      password_(std::move(password)),
      realm_(std::move(realm)),
      random_(std::random_device{}()) {}

std::string HttpAuthenticator::Challenge() {
  if (scheme_ == AuthScheme::kBasic) return "Basic realm=\"" + realm_ + "\"";
  // 32 hex digits from two 64-bit numbers, plus the terminating zero.
  char nonce[33];
  std::string opaque;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::snprintf(nonce, sizeof nonce, "%016llx%016llx", static_cast<unsigned long long>(random_()),
                  static_cast<unsigned long long>(random_()));
    // Remembered for KnownNonce. Once more than kNoncesKept are stored the oldest go, and a client
    // still using one of those is challenged again.
    nonces_.push_back(nonce);
    while (nonces_.size() > kNoncesKept) nonces_.pop_front();
  }
  return "Digest realm=\"" + realm_ + "\", qop=\"auth\", nonce=\"" + nonce + "\", opaque=\"" +
         Md5Hex(realm_) + "\", algorithm=MD5";
}

bool HttpAuthenticator::KnownNonce(const std::string& nonce) {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::find(nonces_.begin(), nonces_.end(), nonce) != nonces_.end();
}

HttpAuthenticator::Result HttpAuthenticator::Check(const std::string& method,
                                                   const std::string& uri,
                                                   const std::string& authorization) {
  // kMissing means there is no usable answer to this scheme, kWrong that one was given and failed.
  // An empty header has no space and so counts as missing.
  const size_t space = authorization.find(' ');
  if (space == std::string::npos) return Result::kMissing;
  const std::string scheme = Lower(authorization.substr(0, space));
  const std::string rest = authorization.substr(space + 1);

  if (scheme_ == AuthScheme::kBasic) {
    if (scheme != "basic") return Result::kMissing;
    std::string pair;
    if (!Base64Decode(rest, pair)) return Result::kWrong;
    // Split at the first colon, so the password may contain more: bob:a:b is user bob with
    // password a:b.
    const size_t colon = pair.find(':');
    if (colon == std::string::npos) return Result::kWrong;
    return pair.substr(0, colon) == user_ && pair.substr(colon + 1) == password_ ? Result::kGranted
                                                                                 : Result::kWrong;
  }

  if (scheme != "digest") return Result::kMissing;
  std::map<std::string, std::string> p = DigestParams(rest);
  if (!KnownNonce(p["nonce"])) return Result::kMissing;  // stale or foreign: challenge again
  // A parameter the client left out reads as empty here. The uri must equal the request target
  // exactly, query included.
  if (p["username"] != user_ || p["realm"] != realm_ || p["uri"] != uri) return Result::kWrong;
  if (!p["algorithm"].empty() && Lower(p["algorithm"]) != "md5") return Result::kWrong;
  const std::string ha1 = Md5Hex(user_ + ":" + realm_ + ":" + password_);
  const std::string ha2 = Md5Hex(method + ":" + uri);
  // Without qop the hash covers only ha1, nonce and ha2; with it, nc, cnonce and qop go in
  // between, exactly as the client sent them.
  const std::string expected = p["qop"].empty()
                                   ? Md5Hex(ha1 + ":" + p["nonce"] + ":" + ha2)
                                   : Md5Hex(ha1 + ":" + p["nonce"] + ":" + p["nc"] + ":" +
                                            p["cnonce"] + ":" + p["qop"] + ":" + ha2);
  // Md5Hex writes lowercase digits, so the client's may come in either case.
  return Lower(p["response"]) == expected ? Result::kGranted : Result::kWrong;
}

}  // namespace sim
