/*
 * Checks the tray menu as plain data: its labels in several languages, the ids its entries carry,
 * and the check marks that reflect the two settings passed in.
 */
#include "desktop/tray_menu.hpp"

#include <gtest/gtest.h>

namespace {

using framework::TrayMenuItem;

// Separators are shown as "---" so that a comparison covers their position as well as the texts.
std::vector<std::string> labels(const framework::TrayMenu& menu) {
  std::vector<std::string> out;
  for (const auto& item : menu) out.push_back(item.kind == TrayMenuItem::Separator ? "---" : item.label);
  return out;
}

TEST(TrayMenu, TextsPerLocale) {
  struct Row {
    const char* tag;
    std::vector<std::string> want;
    const char* product;
  };
  // A language without texts of its own, here "fr", gets the same labels and product name as
  // zh-CN.
  const std::vector<Row> rows = {
      {"zh-CN", {"打开主窗口", "快速记录", "关闭到托盘", "开机自启动", "---", "退出"}, "青简"},
      {"en-US", {"Open Main Window", "Quick Note", "Close to Tray", "Launch on Startup", "---", "Quit"},
       "Tamsel Quirepad"},
      {"zh-HK", {"打開主視窗", "快速便箋", "關閉到系統匣", "開機自啟", "---", "退出"}, "青簡"},
      {"fr", {"打开主窗口", "快速记录", "关闭到托盘", "开机自启动", "---", "退出"}, "青简"},
  };
  for (const Row& r : rows) {
    const auto locale = locales::Locale::from_tag(r.tag);
    EXPECT_EQ(labels(desktop::tray_menu_items(locale, false, false)), r.want) << r.tag;
    EXPECT_EQ(locales::product_name(locale), r.product) << r.tag;
  }
}

TEST(TrayMenu, IdsKindsAndMarks) {
  const auto menu = desktop::tray_menu_items({}, true, false);
  std::vector<std::string> ids;
  for (const auto& item : menu) ids.push_back(item.id);
  // The separator has an empty id but still takes up index 4, so the checks by index below depend
  // on this order.
  EXPECT_EQ(ids, (std::vector<std::string>{"show-main", "quick-note", "toggle-close-to-tray", "toggle-autostart", "",
                                           "quit"}));
  EXPECT_EQ(menu[2].kind, TrayMenuItem::Check);
  EXPECT_TRUE(menu[2].checked);
  EXPECT_EQ(menu[3].kind, TrayMenuItem::Check);
  EXPECT_FALSE(menu[3].checked);
  EXPECT_EQ(menu[4].kind, TrayMenuItem::Separator);
  // With the two flags swapped, the mark moves to index 3, so each flag drives its own entry.
  EXPECT_EQ(desktop::tray_menu_items({}, false, true)[3].checked, true);
}

}  // namespace
