/*
 * Checks the decisions made from the application's grant table, and the fixed values of its window
 * and context declarations. The grant tests share one table; `check_call` looks a command and its
 * caller up in it and returns the scopes that apply, or nothing when the call is refused. For the
 * opener those scopes are then passed on to `url_in_scopes`, which decides about a single address.
 */
#include "context/grants.hpp"

#include <gtest/gtest.h>

#include "context/app_config.hpp"

namespace {

using framework::Caller;
using framework::check_call;

// Built on the first call and kept for the rest of the run; being const, it cannot be changed by
// one test under another.
const framework::GrantTable& table() {
  static const framework::GrantTable t = context::build_grants();
  return t;
}

TEST(Grants, TableHoldsEveryIdentifierAndRecord) {
  // The two totals belong together: 112 identifiers, four of them with a second record, make 116
  // records. A grant added or removed in the context has to be reflected here.
  EXPECT_EQ(table().grants.size(), 112u);
  EXPECT_EQ(table().record_count(), 116u);
  for (const char* twice : {"plugin:window|inner_size", "plugin:window|is_maximized",
                            "plugin:window|outer_position", "plugin:opener|open_url"}) {
    EXPECT_EQ(table().grants.at(twice).size(), 2u) << twice;
  }
}

struct CallCase {
  const char* command;
  const char* window;
  bool local;
  bool allowed;
};

TEST(Grants, CallsAreCheckedAgainstWindowPatternsAndOrigin) {
  // The rows pin the edges of the window patterns. "notepad-" passes with nothing after the
  // hyphen, while "notepad" and "tile" without it do not, and "mainx" shows that main is matched
  // whole. A remote origin is refused even under a permitted label. Related commands are granted
  // one by one: `toggle_maximize` is allowed although `maximize` is not, and a command the table
  // does not know is refused like any other.
  const CallCase cases[] = {
      {"plugin:window|start_dragging", "main", true, true},
      {"plugin:window|start_dragging", "notepad-4f1c", true, true},
      {"plugin:window|start_dragging", "notepad-", true, true},
      {"plugin:window|start_dragging", "tile-0d3e", true, true},
      {"plugin:window|start_dragging", "notepad", true, false},
      {"plugin:window|start_dragging", "tile", true, false},
      {"plugin:window|start_dragging", "mainx", true, false},
      {"plugin:window|start_dragging", "main", false, false},
      {"plugin:window|maximize", "main", true, false},
      {"plugin:window|maximize", "notepad-1", true, false},
      {"plugin:window|maximize", "tile-1", true, false},
      {"plugin:window|toggle_maximize", "main", true, true},
      {"plugin:window|keys_before_press", "main", true, true},
      {"plugin:window|create", "main", true, false},
      {"plugin:window|set_title", "main", true, false},
      {"plugin:dialog|ask", "main", true, false},
      {"plugin:dialog|confirm", "main", true, false},
      {"plugin:dialog|message", "main", true, true},
      {"plugin:dialog|open", "tile-1", true, true},
      {"plugin:dialog|save", "notepad-1", true, true},
      {"plugin:global-shortcut|register", "main", true, false},
      {"plugin:global-shortcut|unregister_all", "main", true, false},
      {"plugin:autostart|enable", "main", true, false},
      {"plugin:autostart|is_enabled", "main", true, false},
      {"plugin:cli|cli_matches", "main", true, false},
      {"plugin:app|version", "tile-x", true, true},
      {"plugin:event|listen", "notepad-x", true, true},
      {"plugin:clipboard-manager|read_text", "main", true, true},
      {"plugin:clipboard-manager|read_image_bytes", "notepad-1", true, true},
      {"plugin:clipboard-manager|read_image_bytes", "main", false, false},
      {"plugin:opener|reveal_item_in_dir", "main", true, true},
      {"plugin:resources|close", "main", true, true},
      {"plugin:nothing|here", "main", true, false},
  };
  for (const auto& c : cases) {
    // The first two fields of the caller get the same label, so these rows do not tell which of
    // them a pattern is matched against.
    auto r = check_call(table(), c.command, Caller{c.window, c.window, c.local});
    EXPECT_EQ(r.has_value(), c.allowed) << c.command << " from " << c.window << (c.local ? "" : " (remote)");
  }
}

TEST(Grants, OpenerGetsItsScopesAndTestsUrls) {
  auto scopes = check_call(table(), "plugin:opener|open_url", Caller{"main", "main", true});
  ASSERT_TRUE(scopes);
  // The table holds two records for this command, yet a single entry comes back as the command's
  // own scope.
  EXPECT_EQ(scopes->command.size(), 1u);
  ASSERT_TRUE(scopes->global);
  struct {
    const char* url;
    bool opened;
  } cases[] = {
      {"https://example.org/a?b", true}, {"http://127.0.0.1:8080/", true}, {"HTTPS://example.org", true},
      {"mailto:someone@example.org", true}, {"tel:+123", true}, {"ms-windows-store://pdp/?id=1", true},
      {"file:///etc/passwd", false}, {"javascript:alert(1)", false}, {"/usr/bin/xterm", false},
      {"ftp://example.org", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(framework::url_in_scopes(*scopes, c.url), c.opened) << c.url;

  // Other commands carry no scope of their own and no global scope.
  auto plain = check_call(table(), "plugin:window|show", Caller{"main", "main", true});
  ASSERT_TRUE(plain);
  // An empty scope is not a refusal: the call itself was allowed, as the assertion above has
  // shown.
  EXPECT_TRUE(plain->command.empty());
  EXPECT_FALSE(plain->global);
}

TEST(Grants, RefusalText) {
  EXPECT_EQ(framework::acl_refusal("plugin:window|maximize"), "Command plugin:window|maximize not allowed by ACL");
}

TEST(AppConfig, MainWindowDeclaration) {
  auto w = context::main_window_config();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "青简");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.width, 1180);
  EXPECT_EQ(w.height, 760);
  EXPECT_EQ(w.min_width, 900);
  EXPECT_EQ(w.min_height, 620);
  // Both limits must be unset, so the window has a smallest size but no largest one.
  EXPECT_FALSE(w.max_width || w.max_height);
  EXPECT_FALSE(w.visible);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.transparent);
  EXPECT_TRUE(w.own_web_process);
  EXPECT_FALSE(w.center);

  auto c = context::build_context({});
  // The version is checked as text and as parsed numbers, so both must change together when it is
  // raised.
  EXPECT_EQ(c.version, "1.0.4");
  EXPECT_EQ(c.package.version.major, 1u);
  EXPECT_EQ(c.package.version.patch, 4u);
  EXPECT_FALSE(c.content_security_policy);
  EXPECT_TRUE(c.asset_scope.empty());
  // Compared as dumped text, so the order of the keys and the empty `args` list count too.
  EXPECT_EQ(c.plugins.dump(),
            R"({"cli":{"args":[],"description":"Tamsel Quirepad - lightweight local note app"}})");
  // At four bytes a pixel, 4096 bytes are 1024 pixels.
  EXPECT_EQ(c.default_window_icon.rgba.size(), 4096u);
}

}  // namespace
