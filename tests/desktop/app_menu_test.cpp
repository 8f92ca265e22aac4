#include "desktop/app_menu.hpp"

#include <gtest/gtest.h>

#include "fake_host.hpp"
#include "private_config.hpp"

namespace {

class AppMenu : public test_support::PrivateConfig {
 protected:
  test_support::FakeHost host;
};

TEST_F(AppMenu, AboutShowsTheHiddenMainWindowAndOpensThePanelAtOnce) {
  host.windows["main"].visible = false;
  ASSERT_TRUE(desktop::handle_app_menu_event(host, "macos-about").ok());
  EXPECT_TRUE(host.windows["main"].visible);
  EXPECT_EQ(host.events, std::vector<std::string>{"open-about-panel null"});
  EXPECT_TRUE(host.timers.empty());
}

TEST_F(AppMenu, WithoutAMainWindowItIsBuiltAndThePanelFollowsLater) {
  ASSERT_TRUE(desktop::handle_app_menu_event(host, "macos-about").ok());
  EXPECT_TRUE(host.has_window("main"));
  EXPECT_TRUE(host.events.empty());
  EXPECT_EQ(host.delays, std::vector<long long>{300});
  host.fire_timers();
  EXPECT_EQ(host.events, std::vector<std::string>{"open-about-panel null"});
}

TEST_F(AppMenu, OtherIdsAndAFailedShowDoNothing) {
  for (const char* id : {"quit", "show-main", "macos-about ", "MACOS-ABOUT"}) {
    ASSERT_TRUE(desktop::handle_app_menu_event(host, id).ok()) << id;
  }
  EXPECT_TRUE(host.log.empty());
  host.windows["main"].visible = false;
  host.failing.insert("show");
  EXPECT_FALSE(desktop::handle_app_menu_event(host, "macos-about").ok());
  EXPECT_TRUE(host.events.empty());
}

}  // namespace
