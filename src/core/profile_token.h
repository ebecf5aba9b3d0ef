// Profile tokens: CH<channel>_<stream> in the library's own form; older
// hosts' "profile..." tokens are rewritten into it.
#pragma once

#include <string>

// Returns true and sets mapped when the token was in an older form.
bool MapProfileToken(const std::string& token, std::string& mapped);
