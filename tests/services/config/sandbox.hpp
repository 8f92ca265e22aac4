/*
 * Gives a test its own home, XDG tree, working directory and data location beneath a temporary
 * directory, and adds two helpers that read and write whole files as bytes. SetUp notes a
 * variable's earlier value through remember before changing it, and TearDown walks those notes to
 * put the values back. A derived fixture that overrides SetUp or TearDown must call these versions
 * too, or the redirect or the restore is lost.
 */
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "../../support/temp_dir.hpp"

namespace config_test {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, just as an empty file does.
inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Every test runs with its home, XDG directories, both override variables
// and the working directory inside its own temporary directory, so nothing
// reads or writes the real home. Variables are restored afterwards.
class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    home = root_ / "home";
    config_dir = root_ / "config";
    data_dir = root_ / "data";
    fs::create_directories(home);
    saved_cwd_ = fs::current_path();
    fs::current_path(root_);
    set("HOME", home.string());
    set("XDG_CONFIG_HOME", (root_ / "xdg-config").string());
    set("XDG_DATA_HOME", (root_ / "xdg-data").string());
    set("XDG_CACHE_HOME", (root_ / "xdg-cache").string());
    set("XDG_STATE_HOME", (root_ / "xdg-state").string());
    unset("USERPROFILE");
    set("TAMSEL_QUIREPAD_CONFIG_DIR", config_dir.string());
    set("TAMSEL_QUIREPAD_DATA_DIR", data_dir.string());
  }

  void TearDown() override {
    // Step out of the temporary directory while it still exists; tmp_ is destroyed only after
    // TearDown has returned.
    fs::current_path(saved_cwd_);
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

  void set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  void unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
  }

  const fs::path& root() const { return root_; }

  fs::path home, config_dir, data_dir;

 private:
  void remember(const std::string& name) {
    // Only the first change of a name is noted, so a test that sets HOME again still gets back the
    // value from before SetUp.
    if (saved_.count(name)) return;
    const char* v = ::getenv(name.c_str());
    // nullopt stands for a variable that did not exist and makes TearDown unset it; one that was
    // set but empty is kept as an empty string.
    saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
  }

  test_support::TempDir tmp_;
  fs::path root_;
  fs::path saved_cwd_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace config_test
