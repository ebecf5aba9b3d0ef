/*
 * Tests the platform layer's text conversion, file and folder helpers and library loading against
 * real system calls. The text cases need no set-up, while the file and folder cases share a
 * fixture that gives each test its own new directory under /tmp. Tests build their paths from that
 * directory, and its listing serves both the clean-up and the check on what a write leaves behind.
 * The folder test also steers the code through an environment variable, which is state of the
 * whole process.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"

namespace {

TEST(TextTest, ConvertsBetweenUtf8AndWide) {
  // Covers UTF-8 lengths of two, three and four bytes; the last lies beyond U+FFFF.
  const std::string utf8 = "Zo\xC3\xAB \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";
  const std::wstring wide = platform::Utf8ToWide(utf8);
  EXPECT_EQ(wide, std::wstring(L"Zo\u00EB \u65E5\u672C \U0001F600"));
  EXPECT_EQ(platform::WideToUtf8(wide), utf8);
  EXPECT_EQ(platform::AnsiToWide(utf8), wide) << "the 8-bit code page is UTF-8";
  EXPECT_EQ(platform::WideToAnsi(wide), utf8);
  EXPECT_EQ(platform::Utf8ToAnsi(utf8), utf8);
  // Broken input does not stop the conversion.
  EXPECT_EQ(platform::Utf8ToWide("a\xFF"
                                 "b\xE6\x97"),
            std::wstring(L"a\uFFFDb\uFFFD\uFFFD"));
}

TEST(TextTest, CopyToFieldCutsWithoutSplittingACharacter) {
  struct Case {
    std::string text;
    size_t size;
    std::string expected;
  };
  // The size includes the terminating zero. With size 5, "a" plus a three-byte character fills
  // four bytes and the zero the fifth; with size 4 only two bytes remain after "a", so the whole
  // character is dropped.
  const std::vector<Case> cases = {
      {"abc", 8, "abc"},
      {"abcdef", 4, "abc"},
      {"ab\xC3\xA9", 4, "ab"},  // two-byte character would not fit whole
      {"a\xE6\x97\xA5z", 5, "a\xE6\x97\xA5"},
      {"a\xE6\x97\xA5z", 4, "a"},
      {"", 1, ""},
  };
  for (const Case& c : cases) {
    char field[16];
    // Without zeros in the buffer beforehand, the terminator that ends the comparison has to come
    // from CopyToField.
    std::fill(std::begin(field), std::end(field), 'X');
    platform::CopyToField(field, c.size, c.text);
    EXPECT_EQ(std::string(field), c.expected) << c.text << " into " << c.size;
  }
  platform::CopyToField(nullptr, 0, "ignored");
}

class FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this must be a writable array, not a pointer to a
    // literal.
    char name[] = "/tmp/aurelcast-platform-files-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    for (const std::string& entry : Entries()) std::remove((dir_ + "/" + entry).c_str());
    rmdir((dir_ + "/sub").c_str());
    rmdir(dir_.c_str());
  }
  // Gives an empty list when the directory cannot be opened; order is whatever readdir yields.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
      }
      closedir(d);
    }
    return names;
  }
  std::string dir_;
};

TEST_F(FilesTest, WritesWholeFilesAndReadsThemWithinALimit) {
  const std::string path = dir_ + "/R_192.168.1.20_80.dat";
  const std::vector<uint8_t> first(5032, 0xAB);
  const std::vector<uint8_t> second = {1, 2, 3};
  ASSERT_TRUE(platform::WriteBinaryFile(path, first.data(), first.size()));
  EXPECT_EQ(platform::ReadBinaryFile(path, 5032), first);
  // The limit is inclusive: 5032 bytes pass at 5032, but at 5031 there is no result rather than a
  // shortened one.
  EXPECT_FALSE(platform::ReadBinaryFile(path, 5031).has_value()) << "larger than allowed";
  // Three bytes over 5032: an exact match afterwards shows that no tail of the old content
  // survives.
  ASSERT_TRUE(platform::WriteBinaryFile(path, second.data(), second.size()));
  EXPECT_EQ(platform::ReadBinaryFile(path, 1 << 20), second);
  EXPECT_EQ(Entries(), std::vector<std::string>{"R_192.168.1.20_80.dat"}) << "no temporary left";
  EXPECT_FALSE(platform::ReadBinaryFile(dir_ + "/missing", 100).has_value());
  EXPECT_FALSE(platform::WriteBinaryFile(dir_ + "/no/such/dir/f", "x", 1));
}

TEST_F(FilesTest, CreatesFoldersAndNamesThem) {
  const std::string sub = dir_ + "/sub";
  EXPECT_TRUE(platform::CreateFolder(sub));
  EXPECT_TRUE(platform::CreateFolder(sub)) << "an existing folder is no error";
  EXPECT_FALSE(platform::CreateFolder(dir_ + "/missing/child"));
  EXPECT_EQ(platform::DirName(sub), dir_);
  EXPECT_EQ(platform::DirName("/file"), "/");
  EXPECT_EQ(platform::PathSeparator(), '/');

  setenv("AURELCAST_COMMON_APPDATA", dir_.c_str(), 1);
  EXPECT_EQ(platform::CommonAppDataFolder(), dir_);
  // A named folder that does not exist yet is made, parents and all.
  const std::string fresh = dir_ + "/not/yet";
  setenv("AURELCAST_COMMON_APPDATA", fresh.c_str(), 1);
  EXPECT_EQ(platform::CommonAppDataFolder(), fresh);
  EXPECT_TRUE(std::filesystem::is_directory(fresh));
  // Must precede the default check, and keeps the setting from reaching later tests.
  unsetenv("AURELCAST_COMMON_APPDATA");
  EXPECT_EQ(platform::CommonAppDataFolder(), "/var/lib");
}

TEST(ModuleTest, FindsItsOwnFileAndLoadsLibraries) {
  char self[PATH_MAX];
  ASSERT_NE(realpath("/proc/self/exe", self), nullptr);
  // A static lies inside the test executable's own image; a local would be on the stack, which
  // belongs to no module file.
  static int anchor;
  EXPECT_EQ(platform::ModulePathOf(&anchor), self);

  platform::Library library;
  EXPECT_FALSE(library.Load("/nonexistent/NorRTSP_Client.so"));
  EXPECT_FALSE(library.Loaded());
  // Reuses the object whose load just failed, so a failure must leave it usable.
  ASSERT_TRUE(library.Load("libm.so.6"));
  EXPECT_NE(library.Symbol("cos"), nullptr);
  EXPECT_EQ(library.Symbol("NoSuchExport"), nullptr);
  library.Unload();
  EXPECT_FALSE(library.Loaded());
}

}  // namespace
