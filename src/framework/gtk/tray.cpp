// The tray icon as a StatusNotifierItem (libayatana-appindicator), its menu
// exported over com.canonical.dbusmenu from a GTK menu. The library waits
// for a StatusNotifierWatcher by itself, so an item made before any tray
// host runs shows as soon as one starts.

#include "framework/tray.hpp"

#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>

#include "framework/tasks.hpp"
#include "json_io/atomic.hpp"

namespace framework {

namespace {

// The directory the tray host loads the icon from: ours alone (0700), so
// no other user can swap the picture. One per user, reused by every start;
// when it cannot be trusted (a link, another owner) a fresh one is made.
core::Result<std::string> private_icon_dir() {
  const std::string base = g_get_user_runtime_dir();
  g_mkdir_with_parents(base.c_str(), 0700);
  const std::string fixed = base + "/tamsel-quirepad-tray";
  if (g_mkdir(fixed.c_str(), 0700) == 0 || errno == EEXIST) {
    struct stat st {};
    if (lstat(fixed.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
        chmod(fixed.c_str(), 0700) == 0) {
      return fixed;
    }
  }
  std::string fresh = base + "/tamsel-quirepad-tray-XXXXXX";
  if (!g_mkdtemp_full(fresh.data(), 0700)) {
    return core::AppError::framework("cannot create the tray icon directory in " + base);
  }
  return fresh;
}

// The icon as a PNG, replaced whole so a host never reads half a file.
core::Result<std::string> write_icon(const Icon& icon, const std::string& name) {
  if (icon.rgba.empty()) return core::AppError::framework("missing default window icon");
  QP_TRY_ASSIGN(std::string folder, private_icon_dir());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                               icon.height, icon.width * 4, nullptr, nullptr);
  gchar* png = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  const bool encoded = gdk_pixbuf_save_to_buffer(pixbuf, &png, &size, "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!encoded) {
    std::string text = "cannot encode the tray icon: " + std::string(error ? error->message : "unknown error");
    g_clear_error(&error);
    return core::AppError::framework(text);
  }
  auto written = json_io::write_bytes_atomic(folder + "/" + name + ".png", std::string_view(png, size));
  g_free(png);
  if (!written.ok()) return core::AppError::framework("cannot write the tray icon: " + written.error().message);
  return folder;
}

class IndicatorTray final : public Tray {
 public:
  IndicatorTray(const TraySpec& spec, const std::string& icon_dir) : id_(spec.id), on_menu_(spec.on_menu) {
    const std::string icon_name = spec.id + "-icon";
    indicator_ = app_indicator_new_with_path(spec.id.c_str(), icon_name.c_str(),
                                             APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir.c_str());
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    app_indicator_set_title(indicator_, spec.tooltip.c_str());
  }
  ~IndicatorTray() override {
    if (indicator_) g_object_unref(indicator_);
  }

  const std::string& id() const override { return id_; }

  core::Status set_menu(const TrayMenu& items) override {
    GtkWidget* menu = gtk_menu_new();
    for (const auto& item : items) {
      GtkWidget* widget = nullptr;
      switch (item.kind) {
        case TrayMenuItem::Separator: widget = gtk_separator_menu_item_new(); break;
        case TrayMenuItem::Plain: widget = gtk_menu_item_new_with_label(item.label.c_str()); break;
        case TrayMenuItem::Check:
          widget = gtk_check_menu_item_new_with_label(item.label.c_str());
          gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
          break;
      }
      if (!widget) {
        gtk_widget_destroy(menu);
        return core::AppError::framework("cannot create the tray menu entry " + item.id);
      }
      if (item.kind != TrayMenuItem::Separator) {
        auto* entry = new Entry{this, item.id, item.kind == TrayMenuItem::Check, item.checked};
        g_signal_connect_data(widget, "activate", G_CALLBACK(&IndicatorTray::on_activate), entry,
                              [](gpointer data, GClosure*) { delete static_cast<Entry*>(data); }, GConnectFlags{});
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    }
    gtk_widget_show_all(menu);
    // The indicator takes the menu and lets the previous one go.
    app_indicator_set_menu(indicator_, GTK_MENU(menu));
    return {};
  }

  core::Status set_tooltip(const std::string& text) override {
    app_indicator_set_title(indicator_, text.c_str());
    return {};
  }

 private:
  struct Entry {
    IndicatorTray* tray;
    std::string id;
    bool check;
    bool built_state;
    bool restoring = false;
  };

  static void on_activate(GtkMenuItem* item, gpointer data) {
    auto* entry = static_cast<Entry*>(data);
    if (entry->restoring) return;
    // GTK has flipped the mark already; it stays as built until the action
    // has run and the menu is replaced with the state it produced.
    if (entry->check) {
      auto* check = GTK_CHECK_MENU_ITEM(item);
      if (gtk_check_menu_item_get_active(check) != entry->built_state) {
        entry->restoring = true;
        gtk_check_menu_item_set_active(check, entry->built_state);
        entry->restoring = false;
      }
    }
    // Run outside the menu's own signal, as the action may replace the menu.
    IndicatorTray* tray = entry->tray;
    std::string id = entry->id;
    post_to_main([tray, id] {
      if (tray->on_menu_) tray->on_menu_(id);
    });
  }

  std::string id_;
  Tray::MenuHandler on_menu_;
  AppIndicator* indicator_ = nullptr;
};

}  // namespace

core::Result<std::unique_ptr<Tray>> create_tray(const TraySpec& spec) {
  QP_TRY_ASSIGN(std::string icon_dir, write_icon(spec.icon, spec.id + "-icon"));
  auto tray = std::make_unique<IndicatorTray>(spec, icon_dir);
  QP_TRY(tray->set_menu(spec.menu));
  return std::unique_ptr<Tray>(std::move(tray));
}

}  // namespace framework
