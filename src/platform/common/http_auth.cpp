#include "platform/common/http_auth.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>

namespace platform::detail {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// name=value pairs separated by commas; values quoted (with \ escapes) or
// bare tokens.
std::vector<std::pair<std::string, std::string>> Params(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (IsBlank(text[i]) || text[i] == ',')) ++i;
    const size_t nameStart = i;
    while (i < text.size() && text[i] != '=' && text[i] != ',' && !IsBlank(text[i])) ++i;
    std::string name = Lower(text.substr(nameStart, i - nameStart));
    while (i < text.size() && IsBlank(text[i])) ++i;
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
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        value += text[i++];
      }
      if (i < text.size()) ++i;
    } else {
      const size_t start = i;
      while (i < text.size() && text[i] != ',' && !IsBlank(text[i])) ++i;
      value = text.substr(start, i - start);
    }
    if (!name.empty()) out.emplace_back(name, value);
  }
  return out;
}

// A quoted-string of a header: quotes and backslashes escaped, control
// characters dropped so nothing can end the header line.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) continue;
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

struct Md5 {
  std::array<uint32_t, 4> state{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

  static uint32_t Rotate(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

  void Block(const unsigned char* p) {
    static const uint32_t k[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613,
        0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193,
        0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d,
        0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed,
        0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122,
        0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
        0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244,
        0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
        0xeb86d391};
    static const int r[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                              5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                              4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                              6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
    uint32_t m[16];
    for (int i = 0; i < 16; ++i) {
      m[i] = static_cast<uint32_t>(p[4 * i]) | static_cast<uint32_t>(p[4 * i + 1]) << 8 |
             static_cast<uint32_t>(p[4 * i + 2]) << 16 | static_cast<uint32_t>(p[4 * i + 3]) << 24;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) % 16;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) % 16;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) % 16;
      }
      const uint32_t next = d;
      d = c;
      c = b;
      b = b + Rotate(a + f + k[i] + m[g], r[i]);
      a = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
  }
};

}  // namespace

std::string Md5Hex(const std::string& data) {
  Md5 md5;
  std::string padded = data;
  padded += static_cast<char>(0x80);
  while (padded.size() % 64 != 56) padded += '\0';
  const uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
  for (int i = 0; i < 8; ++i) padded += static_cast<char>((bits >> (8 * i)) & 0xFF);
  for (size_t i = 0; i < padded.size(); i += 64) {
    md5.Block(reinterpret_cast<const unsigned char*>(padded.data() + i));
  }
  std::string out;
  char hex[3];
  for (uint32_t word : md5.state) {
    for (int i = 0; i < 4; ++i) {
      std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>((word >> (8 * i)) & 0xFF));
      out += hex;
    }
  }
  return out;
}

std::string Base64(const std::string& data) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    const uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << 16 |
                       static_cast<uint32_t>(static_cast<unsigned char>(data[i + 1])) << 8 |
                       static_cast<unsigned char>(data[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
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
  AuthChallenge challenge;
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
  if (challenge.scheme == AuthChallenge::Scheme::kBasic) {
    return "Basic " + Base64(user + ":" + password);
  }
  const std::string ha1 = Md5Hex(user + ":" + challenge.realm + ":" + password);
  const std::string ha2 = Md5Hex(method + ":" + uri);
  std::string value = "Digest username=" + Quoted(user) + ", realm=" + Quoted(challenge.realm) +
                      ", nonce=" + Quoted(challenge.nonce) + ", uri=" + Quoted(uri);
  if (challenge.qopAuth) {
    const std::string nc = "00000001";
    value += ", qop=auth, nc=" + nc + ", cnonce=" + Quoted(cnonce) + ", response=" +
             Quoted(Md5Hex(ha1 + ":" + challenge.nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2));
  } else {
    value += ", response=" + Quoted(Md5Hex(ha1 + ":" + challenge.nonce + ":" + ha2));
  }
  if (!challenge.opaque.empty()) value += ", opaque=" + Quoted(challenge.opaque);
  return value + ", algorithm=MD5";
}

}  // namespace platform::detail
