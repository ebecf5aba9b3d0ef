// Windows: no PNG library in this build.
#include "png_snapshot.h"

bool WritePng(const std::string&, const BgrxPicture&, std::string& error) {
  error = "not available in this build";
  return false;
}
