#include "framework/autostart.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "../support/temp_dir.hpp"

namespace {

TEST(DesktopExecArgument, QuotesAndEscapesAsTheEntryRulesSay) {
  struct Row {
    const char* arg;
    bool always;
    const char* want;
  };
  const std::vector<Row> rows = {
      {"--silent", false, "--silent"},
      {"/usr/bin/app", true, "\"/usr/bin/app\""},
      {"/opt/My Apps/app", false, "\"/opt/My Apps/app\""},
      {"/opt/a\"b", false, "\"/opt/a\\\\\"b\""},      // \" inside quotes, then \ doubled
      {"/opt/a$b`c", false, "\"/opt/a\\\\$b\\\\`c\""},
      {"/opt/a\\b", false, "\"/opt/a\\\\\\\\b\""},    // \\ inside quotes, each doubled again
      {"/opt/100%/app", false, "/opt/100%%/app"},
      {"/opt/it's", false, "\"/opt/it's\""},
      {"/opt/tab\there", false, "\"/opt/tab\\there\""},
      {"", false, "\"\""},
  };
  for (const Row& r : rows) EXPECT_EQ(framework::desktop_exec_argument(r.arg, r.always), r.want) << r.arg;
}

class AutostartEntry : public testing::Test {
 protected:
  void SetUp() override {
    saved_xdg_ = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    saved_home_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("HOME", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    setenv("XDG_CONFIG_HOME", saved_xdg_.c_str(), 1);
    setenv("HOME", saved_home_.c_str(), 1);
  }
  test_support::TempDir dir_;
  std::string saved_xdg_, saved_home_;
};

TEST_F(AutostartEntry, PlaceFollowsXdgConfigHomeOnlyWhenAbsolute) {
  const std::string home = dir_.path().string();
  struct Row {
    const char* xdg;  // nullptr: unset
    std::string want;
  };
  const std::vector<Row> rows = {
      {nullptr, home + "/.config/autostart/x.desktop"},
      {"", home + "/.config/autostart/x.desktop"},
      {"relative/conf", home + "/.config/autostart/x.desktop"},
      {"/elsewhere/conf", "/elsewhere/conf/autostart/x.desktop"},
  };
  for (const Row& r : rows) {
    if (r.xdg) setenv("XDG_CONFIG_HOME", r.xdg, 1);
    else unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(framework::autostart_entry_path("x")->string(), r.want) << (r.xdg ? r.xdg : "(unset)");
  }
}

TEST_F(AutostartEntry, EnableWritesTheEntryDisableRemovesIt) {
  const auto conf = dir_.path() / "conf";
  setenv("XDG_CONFIG_HOME", conf.c_str(), 1);
  framework::Autostart autostart("tamsel-quirepad", "Tamsel Quirepad", {"--silent"}, "/opt/Tamsel Quirepad/app");
  const auto entry = conf / "autostart" / "tamsel-quirepad.desktop";

  EXPECT_EQ(*autostart.is_enabled(), false);  // missing counts as disabled
  EXPECT_TRUE(autostart.disable().ok());      // and disabling it again is fine
  ASSERT_TRUE(autostart.enable().ok());
  EXPECT_EQ(*autostart.is_enabled(), true);
  std::ifstream in(entry);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "[Desktop Entry]\nType=Application\nVersion=1.4\nName=Tamsel Quirepad\n"
            "Exec=\"/opt/Tamsel Quirepad/app\" --silent\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  EXPECT_FALSE(std::filesystem::exists(entry.string() + ".tmp"));
  ASSERT_TRUE(autostart.enable().ok());  // enabling twice replaces
  ASSERT_TRUE(autostart.disable().ok());
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(*autostart.is_enabled(), false);
}

TEST_F(AutostartEntry, FailuresAreReported) {
  // A file where the autostart directory should be.
  const auto conf = dir_.path() / "conf";
  std::filesystem::create_directories(conf);
  std::ofstream(conf / "autostart") << "x";
  setenv("XDG_CONFIG_HOME", conf.c_str(), 1);
  framework::Autostart autostart("x", "X", {"--silent"}, "/bin/x");
  auto st = autostart.enable();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().code, "io");
}

TEST(CurrentExecutable, IsAbsolute) {
  auto exe = framework::current_executable();
  ASSERT_TRUE(exe.ok());
  EXPECT_TRUE(std::filesystem::path(*exe).is_absolute());
}

}  // namespace
