/*
 * Puts the error number into the exception text and keeps it for code().
 */
#include <string>

#include "platform/http.h"

namespace platform {

HttpError::HttpError(uint32_t code)
    : std::runtime_error("HTTP layer error " + std::to_string(code)), code_(code) {}

}  // namespace platform
