/*
 * Supplies the platform's path separator and cuts a path at its last one; the Windows build of
 * DirName accepts both slashes.
 */
#include "platform/files.h"

namespace platform {

char PathSeparator() {
#if defined(_WIN32)
  return '\\';
#else
  return '/';
#endif
}

std::string DirName(const std::string& path) {
#if defined(_WIN32)
  const size_t cut = path.find_last_of("\\/");
#else
  const size_t cut = path.find_last_of('/');
#endif
  // A bare file name lies in the current folder.
  if (cut == std::string::npos) return ".";
  if (cut == 0) return path.substr(0, 1);  // the root itself
  return path.substr(0, cut);
}

}  // namespace platform
