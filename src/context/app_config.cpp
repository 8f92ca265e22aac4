#include "context/app_config.hpp"

#include <stdexcept>

#include "context/grants.hpp"

namespace context {

namespace {

// 32 x 32 RGBA: a rounded paper-coloured card with an ink stroke, drawn here
// so no image file is read at start.
framework::Icon default_icon() {
  framework::Icon icon{32, 32, std::vector<std::uint8_t>(32 * 32 * 4)};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      auto* px = &icon.rgba[(y * 32 + x) * 4];
      const int dx = x < 6 ? 6 - x : (x > 25 ? x - 25 : 0);
      const int dy = y < 6 ? 6 - y : (y > 25 ? y - 25 : 0);
      const bool inside = x >= 1 && x <= 30 && y >= 1 && y <= 30 && dx * dx + dy * dy <= 25;
      if (!inside) continue;
      const bool stroke = (y >= 10 && y <= 11 && x >= 8 && x <= 23) || (y >= 15 && y <= 16 && x >= 8 && x <= 23) ||
                          (y >= 20 && y <= 21 && x >= 8 && x <= 17);
      px[0] = stroke ? 0x3a : 0xf6;
      px[1] = stroke ? 0x36 : 0xf3;
      px[2] = stroke ? 0x30 : 0xec;
      px[3] = 0xff;
    }
  }
  return icon;
}

}  // namespace

framework::WindowConfig main_window_config() {
  framework::WindowConfig w;
  w.label = kMainWindowLabel;
  w.url = "index.html";
  w.title = "青简";
  w.width = 1180;
  w.height = 760;
  w.min_width = 900;
  w.min_height = 620;
  w.visible = false;
  w.decorations = false;
  w.transparent = true;
  w.shadow = true;
  w.drag_drop = true;
  w.zoom_hotkeys = false;
  // Quick notes and tiles come and go while the main window may show a
  // note of megabytes; in one process each new one held it for seconds.
  w.own_web_process = true;
  return w;
}

framework::Context build_context(framework::AssetTable page) {
  framework::Context c;
  c.product_name = kProductName;
  c.version = kAppVersion;
  c.identifier = kIdentifier;

  auto version = core::parse_semver(kAppVersion);
  if (!version) throw std::runtime_error("the compiled-in application version is not a version");
  c.package = {kProductName, *version, "Orvane", "A lightweight cross-platform desktop note app", kProductName};

  // Only development builds would use it; ours always serve the embedded page.
  c.dev_url = "http://localhost:1420/";

  c.windows = {main_window_config()};
  c.content_security_policy.reset();
  c.asset_scope = {};
  c.plugins = {{"cli", {{"args", nlohmann::json::array()},
                        {"description", "Tamsel Quirepad - lightweight local note app"}}}};
  c.grants = build_grants();
  c.assets = page;
  c.default_window_icon = default_icon();
  return c;
}

}  // namespace context
