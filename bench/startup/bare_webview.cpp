// The peers of the start-up benchmark: a bare GTK window holding one WebKit
// view and nothing else. Without arguments it loads a small page; with
// `--static FILE` it is made like the application's main window (frameless,
// transparent, the same size, cache model and compositing policy) and loads FILE, a static copy
// of the main window's first screen, so the two paint the same pixels.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <filesystem>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  const char* file = argc > 2 && std::strcmp(argv[1], "--static") == 0 ? argv[2] : nullptr;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 760);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  if (file) {
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    webkit_web_context_set_cache_model(webkit_web_context_get_default(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  }
  GtkWidget* view = webkit_web_view_new();
  if (file) {
    // The application's policy: no compositor when there is no GPU to run it.
    bool gpu = false;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/dev/dri", ec)) {
      gpu = gpu || e.path().filename().string().rfind("renderD", 0) == 0;
    }
    if (!gpu) {
      webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  if (file) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
    gchar* uri = g_filename_to_uri(file, nullptr, nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
  } else {
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view),
                              "<!doctype html><html><body style='margin:0;background:#123456;color:#fff;"
                              "font:14px sans-serif'><h1 style='margin:40px'>Hello</h1>"
                              "<p style='margin:40px'>A small page.</p></body></html>",
                              "about:blank");
  }
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
