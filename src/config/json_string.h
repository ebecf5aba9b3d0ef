// Text from the host or the recorder placed into a request body.
#pragma once

#include <string>
#include <string_view>

// text as a JSON string with its quotation marks: quotation marks,
// backslashes and control characters escaped, every other byte unchanged.
std::string JsonString(std::string_view text);
