// The tray icon as a StatusNotifierItem (libayatana-appindicator), its menu
// exported over com.canonical.dbusmenu from a GTK menu. The library waits
// for a StatusNotifierWatcher by itself, so an item made before any tray
// host runs shows as soon as one starts.

#include "framework/tray.hpp"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cstdio>

#include "framework/tasks.hpp"

namespace framework {

namespace {

// The icon as a PNG in a directory only we can write, so no other user
// can swap the picture the tray host loads.
core::Result<std::string> write_icon(const Icon& icon, const std::string& name) {
  if (icon.rgba.empty()) return core::AppError::framework("missing default window icon");
  gchar* dir = g_build_filename(g_get_user_runtime_dir(), "tamsel-quirepad-tray-XXXXXX", nullptr);
  g_mkdir_with_parents(g_get_user_runtime_dir(), 0700);
  if (!g_mkdtemp_full(dir, 0700)) {
    std::string text = "cannot create the tray icon directory " + std::string(dir);
    g_free(dir);
    return core::AppError::framework(text);
  }
  std::string folder = dir;
  g_free(dir);
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                               icon.height, icon.width * 4, nullptr, nullptr);
  const std::string file = folder + "/" + name + ".png";
  GError* error = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string text = "cannot write the tray icon: " + std::string(error ? error->message : "unknown error");
    g_clear_error(&error);
    return core::AppError::framework(text);
  }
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
