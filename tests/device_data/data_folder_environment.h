// Points the common application-data folder at a fresh temporary folder
// before any test runs; the device data folder is set up once per process.
#pragma once

#include <gtest/gtest.h>

#include <string>

class DataFolderEnvironment : public testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
  static const std::string& Folder();
};
