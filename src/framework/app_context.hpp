#pragma once

// What the framework is built from: the compiled-in identity, the windows to
// create at start, the grants and the embedded page. Plain data, no display.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/semver.hpp"
#include "framework/acl.hpp"
#include "framework/page_assets.hpp"

namespace framework {

// The page origin every window of ours shows.
inline constexpr std::string_view kAppOrigin = "app://localhost";

struct WindowConfig {
  std::string label;
  std::string url = "index.html";  // path and query on our own origin
  std::string title;
  int width = 800, height = 600;   // inner size, logical pixels
  std::optional<int> min_width, min_height, max_width, max_height;
  std::optional<int> x, y;
  bool center = false;
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool shadow = true;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool fullscreen = false, maximized = false;
  bool focus = true;
  bool always_on_top = false, always_on_bottom = false, visible_on_all_workspaces = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  bool drag_drop = true;      // dropped files reach the page as drag-and-drop events
  bool zoom_hotkeys = false;
  bool incognito = false;
  // Its page in a web process no other window's page joins: building any
  // page in a process lays out every page already there again, which takes
  // seconds with a long note. Windows without it share one process.
  bool own_web_process = false;
};

struct PackageInfo {
  std::string name;
  core::SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;  // short package name
};

struct Icon {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // rows from the top, 4 bytes a pixel
};

struct Context {
  std::string product_name;
  std::string version;  // the application version the app module reports
  std::string identifier;
  PackageInfo package;
  std::vector<WindowConfig> windows;
  std::optional<std::string> content_security_policy;  // none: no header is sent
  std::vector<std::string> asset_scope;               // compiled-in entries
  nlohmann::json plugins = nlohmann::json::object();  // configuration objects by plugin name
  std::string dev_url;
  GrantTable grants;
  AssetTable assets;
  Icon default_window_icon;
};

// Window labels and event names: letters, digits and "-", "/", ":", "_".
bool is_valid_label(std::string_view label);
bool is_valid_event_name(std::string_view name);

}  // namespace framework
