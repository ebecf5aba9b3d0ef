#include "version/version.h"

#include "aurelcast_version_defs.h"

namespace aurelcast {

const char kVersion[] = AURELCAST_VERSION_TEXT;
const char kBuildKind[] = AURELCAST_BUILD_KIND;
const char kVersionLine[] = "Aurelcast_1 " AURELCAST_VERSION_TEXT " (" AURELCAST_BUILD_KIND ")";

}  // namespace aurelcast

#if !defined(_WIN32)
// The version of a Linux library, by a name no soname carries: a host or the
// probe finds it with dlsym, a person with strings or nm. Windows binaries
// carry a version resource instead.
extern "C" __attribute__((visibility("default"), used)) const char Aurelcast_Version[] =
    "Aurelcast_1 " AURELCAST_VERSION_TEXT " (" AURELCAST_BUILD_KIND ")";
#endif
