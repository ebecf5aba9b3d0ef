/*
 * Hashes text with MD5 or SHA-256 and draws random bytes through BCrypt, giving both back as hex
 * text. Two small owners hold the provider and hash handles; a failed open or create leaves the
 * handle null, and SystemDigestHex checks for that after each step and throws.
 */
#include <windows.h>

#include <bcrypt.h>

#include <vector>

#include "platform/http.h"
#include "platform/secret.h"
#include "platform/win32/system_crypto.h"

namespace platform::win32 {
namespace {

// Warning and error codes have the top bit set and so are negative: 0 passes, 0xC000000D fails.
bool Ok(NTSTATUS status) {
  return status >= 0;
}

std::string Hex(const unsigned char* data, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // High half first, so 0x3A gives "3a" and 0x05 keeps its leading zero as "05".
    out += kHex[data[i] >> 4];
    out += kHex[data[i] & 0x0F];
  }
  return out;
}

class Algorithm {
 public:
  explicit Algorithm(const wchar_t* name) {
    if (!Ok(BCryptOpenAlgorithmProvider(&handle_, name, nullptr, 0))) handle_ = nullptr;
  }
  ~Algorithm() {
    if (handle_ != nullptr) BCryptCloseAlgorithmProvider(handle_, 0);
  }
  Algorithm(const Algorithm&) = delete;
  Algorithm& operator=(const Algorithm&) = delete;
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

class Hash {
 public:
  explicit Hash(BCRYPT_ALG_HANDLE algorithm) {
    // The provider keeps the hash object itself (Windows 7 and later).
    if (!Ok(BCryptCreateHash(algorithm, &handle_, nullptr, 0, nullptr, 0, 0))) handle_ = nullptr;
  }
  ~Hash() {
    if (handle_ != nullptr) BCryptDestroyHash(handle_);
  }
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;
  BCRYPT_HASH_HANDLE get() const { return handle_; }

 private:
  BCRYPT_HASH_HANDLE handle_ = nullptr;
};

}  // namespace

std::string SystemDigestHex(detail::DigestAlgorithm algorithm, std::string_view data) {
  // Any value other than kSha256 is hashed as MD5.
  const bool sha256 = algorithm == detail::DigestAlgorithm::kSha256;
  const Algorithm provider(sha256 ? BCRYPT_SHA256_ALGORITHM : BCRYPT_MD5_ALGORITHM);
  if (provider.get() == nullptr) throw HttpError(kHttpErrInternal);
  // Declared after provider, so it is destroyed before the provider it came from closes.
  const Hash hash(provider.get());
  if (hash.get() == nullptr) throw HttpError(kHttpErrInternal);
  // The data may hold the password: BCrypt reads it in place.
  auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(data.data()));
  if (!Ok(BCryptHashData(hash.get(), bytes, static_cast<ULONG>(data.size()), 0))) {
    throw HttpError(kHttpErrInternal);
  }
  unsigned char digest[32] = {};
  // BCryptFinishHash wants the exact digest length, so MD5 passes 16 although the buffer holds 32.
  const ULONG size = sha256 ? 32 : 16;
  if (!Ok(BCryptFinishHash(hash.get(), digest, size, 0))) throw HttpError(kHttpErrInternal);
  std::string out = Hex(digest, size);
  WipeBytes(digest, sizeof(digest));
  return out;
}

std::string RandomClientNonce() {
  unsigned char bytes[16] = {};
  // A null algorithm handle is accepted only together with this flag.
  if (!Ok(BCryptGenRandom(nullptr, bytes, sizeof(bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    throw HttpError(kHttpErrInternal);
  }
  return Hex(bytes, sizeof(bytes));
}

}  // namespace platform::win32
