#include "platform/common/http_auth.h"

#include "platform/secret.h"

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

// A quoted-string (with \ escapes) or a bare token, from i on.
std::string ReadValue(const std::string& text, size_t& i) {
  std::string value;
  if (i < text.size() && text[i] == '"') {
    ++i;
    while (i < text.size() && text[i] != '"') {
      if (text[i] == '\\' && i + 1 < text.size()) ++i;
      value += text[i++];
    }
    if (i < text.size()) ++i;
    return value;
  }
  const size_t start = i;
  while (i < text.size() && text[i] != ',' && !IsBlank(text[i])) ++i;
  return text.substr(start, i - start);
}

struct RawChallenge {
  std::string scheme;  // lower case
  std::vector<std::pair<std::string, std::string>> params;

  const std::string* Param(const std::string& name) const {
    for (const auto& [key, value] : params) {
      if (key == name) return &value;
    }
    return nullptr;
  }
};

// RFC 9110 challenges: a scheme token starts a challenge, name=value pairs
// (separated by commas) belong to the one before them; a token68 reads as
// a parameter of its scheme, which nothing here answers.
void SplitChallenges(const std::string& text, std::vector<RawChallenge>& out) {
  size_t i = 0;
  bool inChallenge = false;
  while (i < text.size()) {
    while (i < text.size() && (IsBlank(text[i]) || text[i] == ',')) ++i;
    const size_t start = i;
    while (i < text.size() && !IsBlank(text[i]) && text[i] != ',' && text[i] != '=') ++i;
    const std::string token = Lower(text.substr(start, i - start));
    size_t next = i;
    while (next < text.size() && IsBlank(text[next])) ++next;
    if (next < text.size() && text[next] == '=') {
      i = next + 1;
      while (i < text.size() && IsBlank(text[i])) ++i;
      std::string value = ReadValue(text, i);
      if (inChallenge && !token.empty()) out.back().params.emplace_back(token, std::move(value));
    } else if (!token.empty()) {
      out.push_back(RawChallenge{token, {}});
      inChallenge = true;
    } else if (i < text.size()) {
      ++i;
    }
  }
}

// Comma-separated options of a quoted list such as qop="auth,auth-int".
std::vector<std::string> Options(const std::string& list) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= list.size()) {
    size_t end = list.find(',', i);
    if (end == std::string::npos) end = list.size();
    std::string option = list.substr(i, end - i);
    while (!option.empty() && IsBlank(option.front())) option.erase(option.begin());
    while (!option.empty() && IsBlank(option.back())) option.pop_back();
    if (!option.empty()) out.push_back(Lower(option));
    i = end + 1;
  }
  return out;
}

OfferedChallenge Offered(const RawChallenge& raw) {
  OfferedChallenge offered;
  offered.scheme = raw.scheme;
  AuthChallenge& c = offered.challenge;
  if (const std::string* realm = raw.Param("realm")) c.realm = *realm;
  if (raw.scheme == "basic") {
    c.scheme = AuthChallenge::Scheme::kBasic;
    offered.answerable = true;
    return offered;
  }
  if (raw.scheme != "digest") return offered;
  c.scheme = AuthChallenge::Scheme::kDigest;
  if (const std::string* nonce = raw.Param("nonce")) c.nonce = *nonce;
  if (const std::string* opaque = raw.Param("opaque")) c.opaque = *opaque;
  bool algorithmOk = true;
  if (const std::string* algorithm = raw.Param("algorithm")) {
    // The -sess variants and any other algorithm are refused, not guessed.
    const std::string name = Lower(*algorithm);
    algorithmOk = name == "md5" || name == "sha-256";
    if (name == "sha-256") c.algorithm = DigestAlgorithm::kSha256;
  }
  bool qopOk = true;
  if (const std::string* qop = raw.Param("qop")) {
    // Only "auth-int" left would need a hash of the body: refused.
    for (const std::string& option : Options(*qop)) {
      if (option == "auth") c.qopAuth = true;
    }
    qopOk = c.qopAuth;
  }
  offered.answerable = algorithmOk && qopOk && !c.nonce.empty();
  return offered;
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
  // Reserved whole: a grown copy would leave the encoded credentials behind.
  out.reserve((data.size() + 2) / 3 * 4);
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

std::vector<OfferedChallenge> ParseChallenges(const std::vector<std::string>& values) {
  std::vector<RawChallenge> raw;
  for (const std::string& value : values) SplitChallenges(value, raw);
  std::vector<OfferedChallenge> out;
  out.reserve(raw.size());
  for (const RawChallenge& challenge : raw) out.push_back(Offered(challenge));
  return out;
}

bool ParseChallenge(const std::string& value, AuthChallenge& out) {
  const std::vector<OfferedChallenge> offered = ParseChallenges({value});
  if (offered.empty() || !offered.front().answerable) return false;
  out = offered.front().challenge;
  return true;
}

bool ChooseChallenge(const std::vector<std::string>& values, AuthChallenge& out) {
  const OfferedChallenge* best = nullptr;
  const OfferedChallenge* basic = nullptr;
  bool digestOffered = false;
  const std::vector<OfferedChallenge> all = ParseChallenges(values);
  for (const OfferedChallenge& offered : all) {
    if (offered.scheme == "digest") {
      digestOffered = true;
      if (!offered.answerable) continue;
      if (best == nullptr || (offered.challenge.algorithm == DigestAlgorithm::kSha256 &&
                              best->challenge.algorithm != DigestAlgorithm::kSha256)) {
        best = &offered;
      }
    } else if (offered.scheme == "basic" && basic == nullptr) {
      basic = &offered;
    }
  }
  if (best == nullptr && !digestOffered) best = basic;
  if (best == nullptr) return false;
  out = best->challenge;
  return true;
}

std::string AuthorizationValue(const AuthChallenge& challenge, const std::string& method,
                               const std::string& uri, const std::string& user,
                               const std::string& password, const std::string& cnonce,
                               DigestHexFn hash) {
  if (challenge.scheme == AuthChallenge::Scheme::kBasic) {
    Wiped<std::string> pair(user + ":" + password);
    Wiped<std::string> encoded(Base64(pair.get()));
    std::string value;
    value.reserve(6 + encoded.get().size());
    return value.append("Basic ").append(encoded.get());
  }
  const DigestAlgorithm algorithm = challenge.algorithm;
  Wiped<std::string> secret(user + ":" + challenge.realm + ":" + password);
  Wiped<std::string> ha1(hash(algorithm, secret.get()));
  const std::string ha2 = hash(algorithm, method + ":" + uri);
  std::string value;
  // Room for the whole answer at once, so no grown copy is left behind.
  value.reserve(256 + 2 * (user.size() + challenge.realm.size() + challenge.nonce.size() +
                           uri.size() + cnonce.size() + challenge.opaque.size()));
  value += "Digest username=" + Quoted(user) + ", realm=" + Quoted(challenge.realm) +
           ", nonce=" + Quoted(challenge.nonce) + ", uri=" + Quoted(uri);
  if (challenge.qopAuth) {
    const std::string nc = "00000001";
    Wiped<std::string> chain(ha1.get() + ":" + challenge.nonce + ":" + nc + ":" + cnonce +
                             ":auth:" + ha2);
    value += ", qop=auth, nc=" + nc + ", cnonce=" + Quoted(cnonce) +
             ", response=" + Quoted(hash(algorithm, chain.get()));
  } else {
    Wiped<std::string> chain(ha1.get() + ":" + challenge.nonce + ":" + ha2);
    value += ", response=" + Quoted(hash(algorithm, chain.get()));
  }
  if (!challenge.opaque.empty()) value += ", opaque=" + Quoted(challenge.opaque);
  return value +
         (algorithm == DigestAlgorithm::kSha256 ? ", algorithm=SHA-256" : ", algorithm=MD5");
}

}  // namespace platform::detail
