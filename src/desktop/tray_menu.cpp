/*
 * Builds the tray menu from a language and two flags and keeps nothing between calls, so a changed
 * flag needs a new call.
 */
#include "desktop/tray_menu.hpp"

namespace desktop {

namespace {

struct Labels {
  // Filled by position below, so each language's texts must follow this order.
  const char *show_main, *quick_note, *close_to_tray, *autostart, *quit;
};

Labels labels(locales::Locale locale) {
  switch (locale.language) {
    case locales::Language::English:
      return {"Open Main Window", "Quick Note", "Close to Tray", "Launch on Startup", "Quit"};
    case locales::Language::TraditionalChinese:
      return {"打開主視窗", "快速便箋", "關閉到系統匣", "開機自啟", "退出"};
    // Leaves the switch for the return below, which also serves any value outside the enumerators.
    case locales::Language::SimplifiedChinese: break;
  }
  return {"打开主窗口", "快速记录", "关闭到托盘", "开机自启动", "退出"};
}

}  // namespace

framework::TrayMenu tray_menu_items(locales::Locale locale, bool close_to_tray, bool autostart) {
  using framework::TrayMenuItem;
  const Labels l = labels(locale);
  return {
      {TrayMenuItem::Plain, "show-main", l.show_main},
      {TrayMenuItem::Plain, "quick-note", l.quick_note},
      {TrayMenuItem::Check, "toggle-close-to-tray", l.close_to_tray, close_to_tray},
      {TrayMenuItem::Check, "toggle-autostart", l.autostart, autostart},
      {TrayMenuItem::Separator, "", ""},
      {TrayMenuItem::Plain, "quit", l.quit},
  };
}

}  // namespace desktop
