// The build's version: the project version, plus the commit when built from
// an untagged tree, and the kind of build (platform, build type, sanitizers).
#pragma once

namespace aurelcast {

// "0.1.0", or "0.1.0+g1a2b3c4d5e" off the release tag.
extern const char kVersion[];
// "linux-x86_64 RelWithDebInfo", "win32-i686 Release", ...
extern const char kBuildKind[];
// "Aurelcast_1 <version> (<build kind>)": the line the binaries carry.
extern const char kVersionLine[];

}  // namespace aurelcast
