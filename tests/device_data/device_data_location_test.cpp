/*
 * Checks how an address and a port become a file name and which folder the file lies in. The
 * folder tests need the application-data variable that DataFolderEnvironment sets before the first
 * test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/device_data_file.h"
#include "data_folder_environment.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

TEST(DeviceDataLocationTest, FileNameHoldsTheAddressMadeSafe) {
  struct Case {
    std::string address;
    uint32_t port;
    std::string name;
  };
  // Replacement works byte by byte: the accented letter has two bytes and gives two underscores.
  // Dots stay, as they cannot climb without a separator. An empty address leaves two underscores
  // side by side.
  const Case cases[] = {
      {"192.168.1.20", 80, "R_192.168.1.20_80.dat"},
      {"cam-7.site_a.example", 8443, "R_cam-7.site_a.example_8443.dat"},
      {"../../etc/cron.d/job", 80, "R_.._.._etc_cron.d_job_80.dat"},
      {"..\\..\\Windows\\win.ini", 80, "R_.._.._Windows_win.ini_80.dat"},
      {"..", 80, "R_.._80.dat"},
      {"C:\\temp", 80, "R_C__temp_80.dat"},
      {"fe80::1%eth0", 80, "R_fe80__1_eth0_80.dat"},
      {"a*b?c<d>e|f\"g", 80, "R_a_b_c_d_e_f_g_80.dat"},
      {std::string("x\ny\tz\x01", 6), 80, "R_x_y_z__80.dat"},
      {"caf\xc3\xa9", 80, "R_caf___80.dat"},
      {"", 80, "R__80.dat"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(devicedata::FileName(c.address, c.port), c.name) << c.address;
    // Whatever the address, the file lies directly in the ConnectInfo folder.
    const std::string path = devicedata::FilePath(c.address, c.port, false);
    EXPECT_EQ(platform::DirName(path), devicedata::BaseFolder() + "ConnectInfo") << c.address;
  }
}

TEST(DeviceDataLocationTest, BaseFolderIsSetUpOncePerProcess) {
  const std::string expected = DataFolderEnvironment::Folder() + "/Norvantic/";
  EXPECT_EQ(devicedata::BaseFolder(), expected);
  EXPECT_TRUE(fs::is_directory(expected));

  const std::string elsewhere = DataFolderEnvironment::Folder() + "/elsewhere";
  // The base folder is already fixed by the calls above, so the new value must neither change the
  // path nor create a folder.
  setenv("AURELCAST_COMMON_APPDATA", elsewhere.c_str(), 1);
  EXPECT_EQ(devicedata::BaseFolder(), expected);
  const std::string path = devicedata::FilePath("10.1.1.1", 80, true);
  EXPECT_EQ(path, expected + "ConnectInfo/R_10.1.1.1_80.dat");
  EXPECT_TRUE(fs::is_directory(expected + "ConnectInfo"));
  EXPECT_FALSE(fs::exists(elsewhere));
  // Put back for later tests in the same process.
  setenv("AURELCAST_COMMON_APPDATA", DataFolderEnvironment::Folder().c_str(), 1);
}

}  // namespace
