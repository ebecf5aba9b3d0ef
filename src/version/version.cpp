#include "version/version.h"

#include "aurelcast_version_defs.h"

namespace aurelcast {

const char kVersion[] = AURELCAST_VERSION_TEXT;
const char kBuildKind[] = AURELCAST_BUILD_KIND;
const char kVersionLine[] = "Aurelcast_1 " AURELCAST_VERSION_TEXT " (" AURELCAST_BUILD_KIND ")";

}  // namespace aurelcast

#if defined(AURELCAST_VERSION_SYMBOL) && !defined(_WIN32)
// The version of a Linux library, by a name no soname carries
// (Aurelcast_Version in the plug-in): a host or the probe finds it with
// dlsym, a person with nm or strings. Windows binaries carry a version
// resource instead.
extern "C" __attribute__((visibility("default"), used)) const char AURELCAST_VERSION_SYMBOL[] =
    "Aurelcast_1 " AURELCAST_VERSION_TEXT " (" AURELCAST_BUILD_KIND ")";
#endif
