/*
 * Creates the temporary folder when the test run starts, hands out its path through one static
 * string and deletes the whole tree at the end.
 */
#include "data_folder_environment.h"

#include <cstdlib>
#include <filesystem>

namespace {

std::string g_folder;

// Registered before main runs.
const testing::Environment* const g_environment =
    testing::AddGlobalTestEnvironment(new DataFolderEnvironment);

}  // namespace

void DataFolderEnvironment::SetUp() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "aurelcast-appdata-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so pattern then holds the real path.
  if (mkdtemp(pattern.data()) == nullptr) FAIL() << "no temporary folder";
  g_folder = pattern;
  setenv("AURELCAST_COMMON_APPDATA", g_folder.c_str(), 1);
}

void DataFolderEnvironment::TearDown() {
  std::error_code ignored;
  // The path is still empty if SetUp failed.
  if (!g_folder.empty()) std::filesystem::remove_all(g_folder, ignored);
}

const std::string& DataFolderEnvironment::Folder() {
  return g_folder;
}
