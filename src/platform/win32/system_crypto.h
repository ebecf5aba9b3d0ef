// The system's hash provider and random source for the Digest answer.
#pragma once

#include <string>
#include <string_view>

#include "platform/common/http_auth.h"

namespace platform::win32 {

// Lower-case hex digest through BCrypt; throws HttpError when the provider
// fails.
std::string SystemDigestHex(detail::DigestAlgorithm algorithm, std::string_view data);

// 16 random bytes of the system's generator, as 32 hex digits.
std::string RandomClientNonce();

}  // namespace platform::win32
