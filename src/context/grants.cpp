#include "context/grants.hpp"

#include <initializer_list>
#include <string>

namespace context {

namespace {

// Every grant of this application goes to the three kinds of window it makes.
framework::GrantRecord window_grant(std::optional<int> scope = std::nullopt) {
  return {{"main", "notepad-*", "tile-*"}, {}, true, scope};
}

void grant(framework::GrantTable& t, const char* module, std::initializer_list<const char*> commands) {
  for (const char* c : commands) {
    t.grants[std::string("plugin:") + module + "|" + c].push_back(window_grant());
  }
}

}  // namespace

framework::GrantTable build_grants() {
  framework::GrantTable t;

  // The core default sets.
  grant(t, "app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
                   "supports_multiple_windows", "version", "framework_version"});
  grant(t, "event", {"emit", "emit_to", "listen", "unlisten"});
  grant(t, "image", {"from_bytes", "from_path", "new", "rgba", "size"});
  grant(t, "menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
                    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                    "set_checked", "set_enabled", "set_icon", "set_text", "text"});
  grant(t, "path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                    "resolve_directory"});
  grant(t, "resources", {"close"});
  grant(t, "tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
                    "set_title", "set_tooltip", "set_visible"});
  grant(t, "webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
  grant(t, "window", {"activity_name", "available_monitors", "current_monitor", "cursor_position",
                      "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
                      "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
                      "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
                      "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
                      "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"});

  // Window operations the page's own title bars and surfaces need.
  grant(t, "window", {"close", "hide", "keys_before_press", "minimize", "show", "set_always_on_top", "set_focus",
                      "set_position", "set_size", "start_dragging", "start_resize_dragging", "toggle_maximize"});
  // Granted once more on their own, on top of the default set.
  grant(t, "window", {"inner_size", "is_maximized", "outer_position"});

  grant(t, "clipboard-manager", {"read_image_bytes", "read_text", "write_text"});
  grant(t, "dialog", {"message", "open", "save"});
  grant(t, "opener", {"open_url", "reveal_item_in_dir"});

  auto url = [](const char* pattern) { return nlohmann::json{{"url", pattern}}; };
  t.command_scopes[1].allow = {url("ms-windows-store://*")};
  t.grants["plugin:opener|open_url"].push_back(window_grant(1));
  t.global_scopes["opener"].allow = {url("mailto:*"), url("tel:*"), url("http://*"), url("https://*")};
  return t;
}

}  // namespace context
