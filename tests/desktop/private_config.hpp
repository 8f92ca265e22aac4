#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include "../support/temp_dir.hpp"

namespace test_support {

// Opening windows reads the configuration: each test gets its own.
class PrivateConfig : public testing::Test {
 protected:
  void SetUp() override {
    setenv("TAMSEL_QUIREPAD_CONFIG_DIR", (tmp.path() / "config").c_str(), 1);
    setenv("TAMSEL_QUIREPAD_DATA_DIR", (tmp.path() / "data").c_str(), 1);
  }
  TempDir tmp;
};

}  // namespace test_support
