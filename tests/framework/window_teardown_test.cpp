/*
 * Opens real windows through the framework, ends them in three different ways and checks that the
 * window and its widget tree are released. Weak references are taken on the whole tree while the
 * window is mapped, and a reference that fires blanks its own entry in a list of type names. The
 * GLib main loop is then turned until the list is blank or a deadline passes, and names still left
 * go into the failure message.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "framework/application.hpp"
#include "framework/window.hpp"

namespace {

namespace fs = std::filesystem;

// Weak references on a window, its view and everything the view holds,
// listed or kept for itself, each with its type for the failure message.
struct Watched {
  std::vector<std::string> alive;  // type names; an entry goes empty once finalised
  // The weak callback is handed the raw address of a pair, so the pairs live on the heap: when
  // this vector grows, the pointers move and the pairs stay put. A pair also points back at its
  // Watched, which must keep its address while references are pending.
  std::vector<std::unique_ptr<std::pair<Watched*, std::size_t>>> slots;

  void watch(GObject* o) {
    alive.emplace_back(G_OBJECT_TYPE_NAME(o));
    auto& slot = slots.emplace_back(std::make_unique<std::pair<Watched*, std::size_t>>(this, alive.size() - 1));
    g_object_weak_ref(
        o, +[](gpointer data, GObject*) {
          auto* s = static_cast<std::pair<Watched*, std::size_t>*>(data);
          // Blanks the name but keeps the element, because the indexes held by the other slots
          // must stay valid.
          s->first->alive[s->second].clear();
        },
        slot.get());
  }
  void watch_tree(GtkWidget* w) {
    watch(G_OBJECT(w));
    if (!GTK_IS_CONTAINER(w)) return;
    std::vector<GtkWidget*> children;
    // Unlike gtk_container_foreach, forall also visits a container's internal children, so those
    // are watched too.
    gtk_container_forall(
        GTK_CONTAINER(w), +[](GtkWidget* c, gpointer list) { static_cast<std::vector<GtkWidget*>*>(list)->push_back(c); },
        &children);
    for (GtkWidget* c : children) watch_tree(c);
  }
  std::string left() const {
    std::string out;
    for (const auto& name : alive) {
      if (!name.empty()) out += (out.empty() ? "" : ", ") + name;
    }
    return out;
  }
};

bool spin_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // FALSE keeps the iteration from blocking, so the deadline is still checked when no event
    // arrives.
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

framework::Context context() {
  framework::Context c;
  c.product_name = "Teardown";
  c.identifier = "com.example.teardown";
  framework::WindowConfig main;
  main.label = "main";
  c.windows.push_back(main);
  return c;
}

// Every way a window goes: closed as the window manager closes it, taken
// down by the application, or still open when the application ends.
TEST(WindowTeardown, NothingAWindowsViewMadeOutlivesTheWindow) {
  const fs::path home = fs::temp_directory_path() / ("qp-teardown-" + std::to_string(::getpid()));
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  // GLib caches these directories on first use, so they are set before the application is built.
  for (const auto& [name, dir] : {std::pair{"XDG_DATA_HOME", "data"}, {"XDG_CACHE_HOME", "cache"}}) {
    ::setenv(name, (home / dir).c_str(), 1);
  }
  ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);

  auto built = framework::Builder().build(context());
  if (!built && !std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ASSERT_TRUE(built) << built.error().message;
  std::unique_ptr<framework::Application> app = std::move(built).value();

  struct Row {
    const char* how;
    std::function<void(framework::Window&)> end;
  };
  // The last row destroys the application, which the loop requires at the start of a pass, so new
  // rows belong above it.
  const std::vector<Row> rows = {
      {"closed by the window manager", [](framework::Window& w) { gtk_window_close(w.gtk_window()); }},
      {"destroyed by the application", [](framework::Window& w) { w.destroy(); }},
      {"open when the application ends", [&app](framework::Window&) { app.reset(); }},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.how);
    ASSERT_TRUE(app);
    framework::WindowConfig config;
    config.label = "pad-" + std::to_string(++n);
    auto made = app->create_window(config);
    ASSERT_TRUE(made);
    framework::Window& w = *made.value();
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(w.gtk_window())); }));
    Watched watched;
    // The references are taken before the window is ended, because w may no longer refer to a live
    // object afterwards.
    watched.watch_tree(GTK_WIDGET(w.gtk_window()));
    row.end(w);
    EXPECT_TRUE(spin_until([&] { return watched.left().empty(); })) << "still alive: " << watched.left();
  }
  fs::remove_all(home);
}

}  // namespace
