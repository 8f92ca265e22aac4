#include "framework/window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "framework/application.hpp"
#include "framework/gtk/bridge_script.hpp"
#include "framework/gtk/internal.hpp"
#include "framework/gtk/responders.hpp"
#include "framework/message_dialog.hpp"
#include "framework/plugins.hpp"
#include "framework/work_area.hpp"

#include <gdk/gdkx.h>
// Xlib's macro would rename our status type.
#undef Status

namespace framework {

namespace {

bool starts_with(const char* s, std::string_view prefix) {
  return s && std::strncmp(s, prefix.data(), prefix.size()) == 0;
}

bool is_app_uri(const char* uri) {
  if (!starts_with(uri, kAppOrigin)) return false;
  char next = uri[kAppOrigin.size()];
  return next == '\0' || next == '/' || next == '?' || next == '#';
}

bool is_web_link(const char* uri) {
  for (std::string_view scheme : {"http:", "https:", "mailto:", "tel:"}) {
    if (g_ascii_strncasecmp(uri, scheme.data(), scheme.size()) == 0) return true;
  }
  return false;
}

GdkMonitor* first_monitor(GdkDisplay* display) {
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  return m ? m : gdk_display_get_monitor(display, 0);
}

WorkArea work_area(GdkMonitor* monitor) {
  if (!monitor) return {};
  GdkRectangle r;
  gdk_monitor_get_workarea(monitor, &r);
  return {r.x, r.y, r.width, r.height};
}

// The monitor the window is on, or for one never shown, the one it will
// open on.
WorkArea current_work_area(GtkWindow* w) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
  return work_area(g ? gdk_display_get_monitor_at_window(display, g) : first_monitor(display));
}

void add_to(GtkWidget* child, gpointer list) { static_cast<std::vector<GtkWidget*>*>(list)->push_back(child); }

// The engine parents a widget of its own to each view (a text view it reads
// the key bindings through) without listing it among the view's children,
// and a container's teardown only lets go of the children it lists: that
// widget, with its buffer, styles and gestures, outlived every closed
// window. Whatever the view keeps unlisted is let go of just before the
// view goes (once the view has begun its own teardown it no longer names
// it); the engine's own reference still frees it with the view.
void let_go_of_unlisted_children(GtkWidget* view) {
  std::vector<GtkWidget*> listed, all;
  gtk_container_foreach(GTK_CONTAINER(view), add_to, &listed);
  gtk_container_forall(GTK_CONTAINER(view), add_to, &all);
  for (GtkWidget* child : all) {
    if (std::find(listed.begin(), listed.end(), child) == listed.end() && gtk_widget_get_parent(child) == view) {
      gtk_widget_unparent(child);
    }
  }
}

}  // namespace

struct Window::Signals {
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<Window*>(data)->close();
    return TRUE;  // we destroy it ourselves when nobody prevented the close
  }

  static void on_destroy(GtkWidget* widget, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // Before the window's teardown reaches the view.
    let_go_of_unlisted_children(GTK_WIDGET(w->view_));
    g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(widget), w);
    if (w->unseen_timer_) g_source_remove(w->unseen_timer_);
    w->unseen_timer_ = 0;
    w->destroyed_ = true;
    w->app_.internal().window_destroyed(*w);
  }

  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    static_cast<Window*>(data)->emit_resize_if_changed();
    return FALSE;
  }

  static gboolean on_focus(GtkWidget*, GdkEventFocus* ev, gpointer data) {
    auto* w = static_cast<Window*>(data);
    WindowEvent e{ev->in ? WindowEvent::Focused : WindowEvent::Unfocused};
    w->app_.internal().window_event(*w, e);
    return FALSE;
  }

  // Keys and presses are seen here before the engine takes them (and
  // queues them for the page).
  //
  // The engine answers a key the page left alone by sending a copy of it
  // through the window again, for the window's own bindings, and lets the
  // next key event that reaches the view pass it by as that copy. A window
  // hidden before the copy comes drops it (as GTK drops every key for a
  // window that is not viewable), and the engine then keeps the first key
  // typed once the window is back from the page. Such a key comes to the
  // after-handler, which a key the engine took for the page never reaches,
  // and is handed to the engine once more.
  static gboolean on_key(GtkWidget*, GdkEventKey* ev, gpointer data) {
    auto* w = static_cast<Window*>(data);
    const KeySeen seen{ev->type, ev->time, ev->hardware_keycode};
    // Copies come in the order of their keys; keys before one were answered.
    auto& sent = w->keys_sent_;
    const auto copy_of = std::find(sent.begin(), sent.end(), seen);
    w->key_is_copy_ = copy_of != sent.end();
    if (w->key_is_copy_) {
      sent.erase(sent.begin(), copy_of + 1);
      return FALSE;
    }
    sent.push_back(seen);
    if (sent.size() > 64) sent.pop_front();
    if (ev->type == GDK_KEY_PRESS) {
      w->last_key_time_ = ev->time;
      ++w->keys_given_;
    }
    w->app_.internal().collection->activity(*w);
    return FALSE;
  }

  static gboolean on_key_passed_by(GtkWidget* view, GdkEventKey* ev, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (w->key_is_copy_) return FALSE;
    w->key_is_copy_ = true;  // once
    GtkWidgetClass* engine = GTK_WIDGET_GET_CLASS(view);
    auto handle = ev->type == GDK_KEY_PRESS ? engine->key_press_event : engine->key_release_event;
    return handle ? handle(view, ev) : FALSE;
  }

  static gboolean on_button_press(GtkWidget*, GdkEventButton* ev, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (ev->type == GDK_BUTTON_PRESS) w->last_press_ = {ev->time, w->last_key_time_};
    w->app_.internal().collection->activity(*w);
    return FALSE;
  }

  // Only our own page, and nothing opens a window: links to the web go to
  // the user's browser instead.
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (is_app_uri(uri) || (uri && std::strcmp(uri, "about:blank") == 0))) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    if (uri && webkit_navigation_action_get_navigation_type(nav) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
        is_web_link(uri)) {
      open_with_system(uri);
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent ev, gpointer data) {
    // A new document has none of the old one's listeners, and counts its
    // keys from nothing.
    if (ev != WEBKIT_LOAD_COMMITTED) return;
    auto* w = static_cast<Window*>(data);
    w->listeners_.clear();
    w->keys_given_ = 0;
  }

  static void on_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* w = static_cast<Window*>(data);
    std::fprintf(stderr, "web process of window %s ended (%d); reloading the page\n", w->label_.c_str(),
                 static_cast<int>(reason));
    w->listeners_.clear();
    webkit_web_view_reload(view);
  }

  // Alerts and confirms as native dialogs over this window, titled as the
  // application; the page waits for the answer while the loop runs on.
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    const auto type = webkit_script_dialog_get_dialog_type(dialog);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
    auto* w = static_cast<Window*>(data);
    MessageDialog box{w->app_.dialog_title(), webkit_script_dialog_get_message(dialog)};
    if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
      box.kind = MessageDialog::Question;
      box.cancel = true;
      // A plain confirm cannot say which answer loses nothing: it keeps OK as
      // its default. Questions that can lose text are asked through the
      // dialog plugin's "ask", which says so.
      box.keep_ok = true;
      // Unattended, it changes nothing: what the page would do on OK waits
      // for the user.
      box.unattended_answer = false;
    } else {
      box.unattended_answer = true;
    }
    webkit_script_dialog_ref(dialog);
    show_message_dialog(w, box, [dialog, type](bool ok) {
      if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, ok);
      webkit_script_dialog_close(dialog);
      webkit_script_dialog_unref(dialog);
    });
    return TRUE;
  }

  static gboolean on_ipc(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                         gpointer data) {
    auto* w = static_cast<Window*>(data);
    auto responder = script_reply_responder(reply, jsc_value_get_context(message));
    if (!jsc_value_is_string(message)) {
      responder->reject("invalid call: the bridge sends text");
      return TRUE;
    }
    gchar* text = jsc_value_to_string(message);
    auto call = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
    if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
      responder->reject("invalid call: no command name");
      return TRUE;
    }
    InvokeRequest request;
    request.command = call["cmd"].get<std::string>();
    request.args = call.contains("args") ? call["args"] : nlohmann::json::object();
    request.window_label = w->label_;  // from the view, never from the page
    w->app_.internal().collection->command(*w, request.command);
    w->app_.router().route(request, w->shows_app_origin(), std::move(responder));
    return TRUE;
  }

  // Files dragged in from outside the application reach the page as paths;
  // drags that start inside the page stay the page's own.
  static bool outside_file_drag(GdkDragContext* ctx) {
    if (gtk_drag_get_source_widget(ctx)) return false;
    for (GList* t = gdk_drag_context_list_targets(ctx); t; t = t->next) {
      gchar* name = gdk_atom_name(GDK_POINTER_TO_ATOM(t->data));
      bool uris = std::strcmp(name, "text/uri-list") == 0;
      g_free(name);
      if (uris) return true;
    }
    return false;
  }

  static nlohmann::ordered_json position(const Window& w, int x, int y) {
    const double s = w.scale_factor();
    return {{"x", static_cast<int>(x * s)}, {"y", static_cast<int>(y * s)}};
  }

  static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, guint time, gpointer data) {
    if (!outside_file_drag(ctx)) return FALSE;
    auto* w = static_cast<Window*>(data);
    if (!w->leave_pending_ && !w->dropping_) {
      w->app_.emit_to(w->label_, "window://drag-drop", {{"type", "enter"}, {"paths", nlohmann::ordered_json::array()},
                                                       {"position", position(*w, x, y)}});
    }
    w->leave_pending_ = false;
    w->dropping_ = true;  // inside from now on until a drop or a leave
    w->app_.emit_to(w->label_, "window://drag-drop", {{"type", "over"}, {"position", position(*w, x, y)}});
    gdk_drag_status(ctx, GDK_ACTION_COPY, time);
    g_signal_stop_emission_by_name(widget, "drag-motion");
    return TRUE;
  }

  static void on_drag_leave(GtkWidget* widget, GdkDragContext* ctx, guint, gpointer data) {
    if (!outside_file_drag(ctx)) return;
    auto* w = static_cast<Window*>(data);
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK sends a leave right before a drop; only a leave with no drop after
    // it is one for the page.
    w->leave_pending_ = true;
    // Found again by label: the window may be gone, and freed, by then.
    struct Pending {
      Application* app;
      std::string label;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer d) -> gboolean {
          const auto* pending = static_cast<Pending*>(d);
          Window* win = pending->app->get_window(pending->label);
          if (win && win->leave_pending_) {
            win->leave_pending_ = false;
            win->dropping_ = false;
            win->app_.emit_to(win->label_, "window://drag-drop", {{"type", "leave"}});
          }
          return G_SOURCE_REMOVE;
        },
        new Pending{&w->app_, w->label_}, [](gpointer d) { delete static_cast<Pending*>(d); });
  }

  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* ctx, gint, gint, guint time, gpointer data) {
    if (!outside_file_drag(ctx)) return FALSE;
    auto* w = static_cast<Window*>(data);
    w->leave_pending_ = false;
    gtk_drag_get_data(widget, ctx, gdk_atom_intern_static_string("text/uri-list"), time);
    g_signal_stop_emission_by_name(widget, "drag-drop");
    return TRUE;
  }

  static void on_drag_data(GtkWidget* widget, GdkDragContext* ctx, gint x, gint y, GtkSelectionData* sel, guint,
                           guint time, gpointer data) {
    if (!outside_file_drag(ctx)) return;
    auto* w = static_cast<Window*>(data);
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    w->dropping_ = false;
    nlohmann::ordered_json paths = nlohmann::ordered_json::array();
    gchar** uris = gtk_selection_data_get_uris(sel);
    for (gchar** u = uris; u && *u; ++u) {
      gchar* path = g_filename_from_uri(*u, nullptr, nullptr);
      if (!path) continue;
      // What the user dropped, the page may show.
      if (g_file_test(path, G_FILE_TEST_IS_DIR)) w->app_.asset_scope().allow_directory(path, false);
      else w->app_.asset_scope().allow_file(path);
      paths.push_back(path);
      g_free(path);
    }
    g_strfreev(uris);
    gtk_drag_finish(ctx, TRUE, FALSE, time);
    w->app_.emit_to(w->label_, "window://drag-drop",
                    {{"type", "drop"}, {"paths", paths}, {"position", position(*w, x, y)}});
  }
};

Window::Window(Application& app, const WindowConfig& c, WebKitWebView* related)
    : app_(app), label_(c.label), own_web_process_(c.own_web_process) {
  auto& in = app.internal();
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, c.title.c_str());
  // The label as the X window role, so the window system's tools can tell
  // our windows apart.
  gtk_window_set_role(window_, c.label.c_str());
  // A group of its own: a question over this window holds this window
  // alone, and the others still take their keys and the window manager's
  // close (one group for all would let a question over one window drop them).
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, window_);
  g_object_unref(group);
  gtk_window_set_resizable(window_, c.resizable);
  gtk_window_set_decorated(window_, c.decorations);
  gtk_window_set_deletable(window_, c.closable);
  gtk_window_set_skip_taskbar_hint(window_, c.skip_taskbar);
  gtk_window_set_accept_focus(window_, TRUE);
  gtk_window_set_focus_on_map(window_, c.focus);
  if (c.always_on_top) set_always_on_top(true);
  if (c.always_on_bottom) gtk_window_set_keep_below(window_, TRUE);
  if (c.visible_on_all_workspaces) gtk_window_stick(window_);
  if (c.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);

  // Neither the size nor the minimum may be larger than the monitor: a
  // window taller than a small or scaled screen would keep its bottom
  // beyond reach.
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  const WorkArea area =
      work_area(c.x && c.y ? gdk_display_get_monitor_at_point(display, *c.x, *c.y) : first_monitor(display));
  const Extent size = fit_extent({c.width, c.height}, area);
  gtk_window_set_default_size(window_, size.width, size.height);
  if (c.x && c.y) {
    const Corner at = fit_corner({*c.x, *c.y}, size, area);
    gtk_window_move(window_, at.x, at.y);
  }

  GdkGeometry hints{};
  int mask = 0;
  if (c.min_width || c.min_height) {
    const Extent min = fit_extent({c.min_width.value_or(0), c.min_height.value_or(0)}, area);
    hints.min_width = min.width;
    hints.min_height = min.height;
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (c.max_width || c.max_height) {
    hints.max_width = c.max_width.value_or(G_MAXINT16);
    hints.max_height = c.max_height.value_or(G_MAXINT16);
    mask |= GDK_HINT_MAX_SIZE;
  }
  if (mask) gtk_window_set_geometry_hints(window_, nullptr, &hints, static_cast<GdkWindowHints>(mask));


  // Each view its own content manager, so a message tells which window sent it.
  ucm_ = webkit_user_content_manager_new();
  g_signal_connect(ucm_, "script-message-with-reply-received::quirepad", G_CALLBACK(Signals::on_ipc), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm_, kMessageHandler, nullptr);
  WebKitUserScript* script =
      webkit_user_script_new(bridge_script(label_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm_, script);
  webkit_user_script_unref(script);

  if (related) {
    // A related view is driven as the view it is related to is; the engine
    // refuses to be told so again.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", ucm_,
                                         "settings", in.settings, nullptr));
  } else {
    const gboolean automation = app.automation();
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", in.web_context, "user-content-manager",
                                         ucm_, "settings", in.settings, "is-controlled-by-automation", automation,
                                         nullptr));
  }
  transparent_ = c.transparent;
  if (transparent_) {
    follow_compositing();
    g_signal_connect_swapped(gtk_widget_get_screen(GTK_WIDGET(window_)), "composited-changed",
                             G_CALLBACK(+[](Window* w) { w->follow_compositing(); }), this);
  }
  g_signal_connect(view_, "decide-policy", G_CALLBACK(Signals::on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(Signals::on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(Signals::on_process_terminated), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(Signals::on_script_dialog), this);
  for (const char* key : {"key-press-event", "key-release-event"}) {
    g_signal_connect(view_, key, G_CALLBACK(Signals::on_key), this);
    g_signal_connect_after(view_, key, G_CALLBACK(Signals::on_key_passed_by), this);
  }
  g_signal_connect(view_, "button-press-event", G_CALLBACK(Signals::on_button_press), this);
  if (c.drag_drop) {
    g_signal_connect(view_, "drag-motion", G_CALLBACK(Signals::on_drag_motion), this);
    g_signal_connect(view_, "drag-leave", G_CALLBACK(Signals::on_drag_leave), this);
    g_signal_connect(view_, "drag-drop", G_CALLBACK(Signals::on_drag_drop), this);
    g_signal_connect(view_, "drag-data-received", G_CALLBACK(Signals::on_drag_data), this);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(Signals::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(Signals::on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(Signals::on_configure), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(Signals::on_focus), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(Signals::on_focus), this);

  navigate(c.url);
  if (c.maximized) gtk_window_maximize(window_);
  if (c.fullscreen) gtk_window_fullscreen(window_);
  if (c.visible) gtk_widget_show(GTK_WIDGET(window_));
}

Window::~Window() {
  if (unseen_timer_) g_source_remove(unseen_timer_);
  if (ucm_) {
    g_signal_handlers_disconnect_by_data(ucm_, this);
    webkit_user_content_manager_unregister_script_message_handler(ucm_, kMessageHandler);
    g_object_unref(ucm_);
  }
  if (!destroyed_) {
    // Disconnect first, so the teardown below calls nothing of ours.
    g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(GTK_WIDGET(window_)), this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    let_go_of_unlisted_children(GTK_WIDGET(view_));
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

void Window::follow_compositing() {
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkScreen* screen = gtk_widget_get_screen(widget);
  // Without a compositor an alpha visual shows nothing through, and the X
  // server then keeps such a window off screen and copies it on itself, a
  // copy some servers make late or not at all: an old frame, or black
  // after a restore, stays on the screen. An opaque window is drawn there
  // directly.
  GdkVisual* rgba = gdk_screen_is_composited(screen) ? gdk_screen_get_rgba_visual(screen) : nullptr;
  GdkVisual* visual = rgba ? rgba : gdk_screen_get_system_visual(screen);
  if (visual != gtk_widget_get_visual(widget)) {
    // A realised window keeps its visual until it is made again. Made
    // again, it is a new window to the window manager, which would put it
    // where new windows go: it takes its place, size, layer and workspace
    // along. One painting unseen is no window the user sees yet.
    end_unseen_paint();
    const bool shown = gtk_widget_get_visible(widget);
    std::optional<Placement> kept;
    if (gtk_widget_get_realized(widget)) {
      if (shown) kept = placement();
      gtk_widget_hide(widget);
      gtk_widget_unrealize(widget);
    }
    gtk_widget_set_visual(widget, visual);
    if (kept) {
      gtk_window_move(window_, kept->x, kept->y);
      gtk_window_resize(window_, kept->width, kept->height);
      gtk_window_set_keep_above(window_, kept->above);
    }
    if (shown) gtk_widget_show(widget);
    if (kept && kept->desktop) {
      if (GdkWindow* made = gtk_widget_get_window(widget); made && GDK_IS_X11_WINDOW(made)) {
        gdk_x11_window_move_to_desktop(made, *kept->desktop);
      }
    }
  }
  gtk_widget_set_app_paintable(widget, rgba != nullptr);
  // No background of our own when the desktop can show wherever the page
  // paints nothing; the engine's white otherwise.
  const GdkRGBA background = rgba ? GdkRGBA{0, 0, 0, 0} : GdkRGBA{1, 1, 1, 1};
  webkit_web_view_set_background_color(view_, &background);
}

Window::Placement Window::placement() const {
  Placement p;
  gtk_window_get_position(window_, &p.x, &p.y);
  gtk_window_get_size(window_, &p.width, &p.height);
  GdkWindow* shown = gtk_widget_get_window(GTK_WIDGET(window_));
  p.above = shown ? (gdk_window_get_state(shown) & GDK_WINDOW_STATE_ABOVE) != 0 : always_on_top_;
  if (shown && GDK_IS_X11_WINDOW(shown)) {
    // A window on every workspace says so with 0xFFFFFFFF; that one stays
    // wherever the window manager shows it.
    const guint32 desktop = gdk_x11_window_get_desktop(shown);
    if (desktop != 0xFFFFFFFFu) p.desktop = desktop;
  }
  return p;
}

// A window asked to show, hide, move or resize while it paints unseen
// stops that first, so that it is placed and shown as any other.
void Window::show() {
  end_unseen_paint();
  gtk_widget_show(GTK_WIDGET(window_));
}

void Window::paint_unseen() {
  GtkWidget* widget = GTK_WIDGET(window_);
  if (destroyed_ || unseen_timer_ || gtk_widget_get_visible(widget)) return;
  // Beside the screen and outside the window manager's care: nothing is
  // placed, focused or listed. Hiding forgets the position again, so the
  // window manager places the window when it is shown for real. Elsewhere
  // than on X a window cannot be kept off the screen: it waits unpainted.
  if (!GDK_IS_X11_DISPLAY(gtk_widget_get_display(widget))) return;
  gtk_widget_realize(widget);
  gdk_window_set_override_redirect(gtk_widget_get_window(widget), TRUE);
  gtk_window_move(window_, -10000, -10000);
  gtk_widget_show(widget);
  // The engine says nothing when a frame is done; a quarter of a second
  // covers a pad's first paint with room to spare on a busy machine.
  unseen_timer_ = g_timeout_add(
      250,
      +[](gpointer data) -> gboolean {
        auto* w = static_cast<Window*>(data);
        w->unseen_timer_ = 0;
        w->end_unseen_paint(true);
        return G_SOURCE_REMOVE;
      },
      this);
}

void Window::end_unseen_paint(bool timer_done) {
  if (!timer_done) {
    if (!unseen_timer_) return;
    g_source_remove(unseen_timer_);
    unseen_timer_ = 0;
  }
  GtkWidget* widget = GTK_WIDGET(window_);
  gtk_widget_hide(widget);
  gdk_window_set_override_redirect(gtk_widget_get_window(widget), FALSE);
}

void Window::hide() {
  end_unseen_paint();
  gtk_widget_hide(GTK_WIDGET(window_));
}

void Window::close(bool by_page) {
  if (destroyed_) return;
  WindowEvent ev{WindowEvent::CloseRequested};
  ev.by_page = by_page;
  app_.internal().window_event(*this, ev);
  if (!ev.close_prevented) destroy();
}

void Window::destroy() {
  if (!destroyed_) gtk_widget_destroy(GTK_WIDGET(window_));
}

void Window::minimize() { gtk_window_iconify(window_); }
void Window::unminimize() { gtk_window_deiconify(window_); }
void Window::maximize() { gtk_window_maximize(window_); }
void Window::unmaximize() { gtk_window_unmaximize(window_); }
void Window::toggle_maximize() { is_maximized() ? unmaximize() : maximize(); }
void Window::set_focus() { gtk_window_present_with_time(window_, GDK_CURRENT_TIME); }
void Window::set_always_on_top(bool on) {
  always_on_top_ = on;
  gtk_window_set_keep_above(window_, on);
}
void Window::set_title(const std::string& title) { gtk_window_set_title(window_, title.c_str()); }

void Window::set_position(PhysicalPosition p) {
  end_unseen_paint();
  const double s = scale_factor();
  const int x = static_cast<int>(p.x / s), y = static_cast<int>(p.y / s);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(gtk_widget_get_display(GTK_WIDGET(window_)), x, y);
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  const Corner at = fit_corner({x, y}, {width, height}, work_area(monitor));
  gtk_window_move(window_, at.x, at.y);
}

void Window::set_size(PhysicalSize size) {
  end_unseen_paint();
  const double s = scale_factor();
  const Extent fitted = fit_extent({std::max(1, static_cast<int>(size.width / s)), std::max(1, static_cast<int>(size.height / s))},
                                   current_work_area(window_));
  gtk_window_resize(window_, fitted.width, fitted.height);
}

namespace {

// Where the pointer is on the screen, when its primary button is held now.
// The page asks for a move or resize on its press, and the X server may
// have the release by then (a tap): a drag begun after it would follow the
// pointer until the next click.
bool held_pointer(GtkWindow* w, int& x, int& y) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return false;
  GdkModifierType buttons{};
  GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(GTK_WIDGET(w)));
  gdk_window_get_device_position(root, pointer, &x, &y, &buttons);
  return (buttons & GDK_BUTTON1_MASK) != 0;
}

}  // namespace

void Window::start_dragging() {
  int x = 0, y = 0;
  if (held_pointer(window_, x, y)) gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
}

bool Window::start_resize_dragging(std::string_view direction) {
  static constexpr std::pair<std::string_view, GdkWindowEdge> edges[] = {
      {"East", GDK_WINDOW_EDGE_EAST},           {"North", GDK_WINDOW_EDGE_NORTH},
      {"NorthEast", GDK_WINDOW_EDGE_NORTH_EAST}, {"NorthWest", GDK_WINDOW_EDGE_NORTH_WEST},
      {"South", GDK_WINDOW_EDGE_SOUTH},         {"SouthEast", GDK_WINDOW_EDGE_SOUTH_EAST},
      {"SouthWest", GDK_WINDOW_EDGE_SOUTH_WEST}, {"West", GDK_WINDOW_EDGE_WEST},
  };
  for (const auto& [name, edge] : edges) {
    if (name != direction) continue;
    int x = 0, y = 0;
    if (held_pointer(window_, x, y)) gtk_window_begin_resize_drag(window_, edge, 1, x, y, GDK_CURRENT_TIME);
    return true;
  }
  return false;
}

namespace {
GdkWindowState window_state(GtkWindow* w) {
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w));
  return g ? gdk_window_get_state(g) : static_cast<GdkWindowState>(0);
}
}  // namespace

bool Window::is_visible() const { return !unseen_timer_ && gtk_widget_get_visible(GTK_WIDGET(window_)); }
bool Window::is_maximized() const { return gtk_window_is_maximized(window_); }
bool Window::is_minimized() const { return window_state(window_) & GDK_WINDOW_STATE_ICONIFIED; }
bool Window::is_focused() const { return gtk_window_is_active(window_); }
bool Window::is_fullscreen() const { return window_state(window_) & GDK_WINDOW_STATE_FULLSCREEN; }
bool Window::is_decorated() const { return gtk_window_get_decorated(window_); }
bool Window::is_resizable() const { return gtk_window_get_resizable(window_); }
std::string Window::title() const {
  const char* t = gtk_window_get_title(window_);
  return t ? t : "";
}
double Window::scale_factor() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }

PhysicalPosition Window::outer_position() const {
  int x = 0, y = 0;
  if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(window_))) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(g, &frame);
    x = frame.x;
    y = frame.y;
  } else {
    gtk_window_get_position(window_, &x, &y);
  }
  const double s = scale_factor();
  return {static_cast<int>(x * s), static_cast<int>(y * s)};
}

PhysicalPosition Window::inner_position() const {
  int x = 0, y = 0;
  if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(window_))) gdk_window_get_origin(g, &x, &y);
  const double s = scale_factor();
  return {static_cast<int>(x * s), static_cast<int>(y * s)};
}

PhysicalSize Window::inner_size() const {
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  const double s = scale_factor();
  return {static_cast<int>(w * s), static_cast<int>(h * s)};
}

PhysicalSize Window::outer_size() const {
  if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(window_))) {
    GdkRectangle frame;
    gdk_window_get_frame_extents(g, &frame);
    const double s = scale_factor();
    return {static_cast<int>(frame.width * s), static_cast<int>(frame.height * s)};
  }
  return inner_size();
}

void Window::navigate(std::string_view app_path) {
  while (!app_path.empty() && app_path.front() == '/') app_path.remove_prefix(1);
  const std::string uri = std::string(kAppOrigin) + "/" + std::string(app_path);
  webkit_web_view_load_uri(view_, uri.c_str());
}

bool Window::shows_app_origin() const { return is_app_uri(webkit_web_view_get_uri(view_)); }

void Window::evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void Window::emit_resize_if_changed() {
  const PhysicalSize size = inner_size();
  if (size.width != last_size_.width || size.height != last_size_.height) {
    last_size_ = size;
    WindowEvent ev{WindowEvent::Resized};
    ev.width = size.width;
    ev.height = size.height;
    app_.internal().window_event(*this, ev);
    app_.emit_to(label_, "window://resized", {{"width", size.width}, {"height", size.height}});
  }
  const PhysicalPosition pos = outer_position();
  if (pos.x != last_position_.x || pos.y != last_position_.y) {
    last_position_ = pos;
    WindowEvent ev{WindowEvent::Moved};
    ev.x = pos.x;
    ev.y = pos.y;
    app_.internal().window_event(*this, ev);
    app_.emit_to(label_, "window://moved", {{"x", pos.x}, {"y", pos.y}});
  }
}

}  // namespace framework
