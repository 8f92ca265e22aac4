// The core modules every application gets: window, event, app, webview, resources.

#include <gtk/gtk.h>

#include "framework/app_context.hpp"
#include "framework/gtk/internal.hpp"
#include "framework/plugins.hpp"
#include "framework/plugins/args.hpp"
#include "framework/window.hpp"

namespace framework {

// Builds the one error text for bad arguments: key "x" and command "c" give "invalid args `x` for
// command `c`: " followed by the reason. It stays outside the unnamed namespace because the
// templates in args.hpp call it from each plugin source that reads arguments.
std::string invalid_args(const InvokeRequest& r, const char* key, const std::string& reason) {
  return "invalid args `" + std::string(key) + "` for command `" + r.command + "`: " + reason;
}

namespace {

using json = nlohmann::ordered_json;
using WindowOp = std::function<void(Window&, const InvokeRequest&, const ResponderPtr&)>;

// Window commands act on the calling window unless the call names another.
void add_window_command(Application& app, const char* name, WindowOp op) {
  // Every window command is registered through here, so the lookup of the target window and its
  // failure are handled once. The handler keeps `app` by reference, so the application must
  // outlive its router. `op` runs only with an existing window and has to settle the responder
  // itself.
  app.router().add(std::string("plugin:window|") + name,
                   [&app, op](const InvokeRequest& r, const CallScopes&, ResponderPtr responder) {
                     std::optional<std::string> label;
                     // A label of the wrong type has already been rejected when this returns
                     // false, so answering again here would settle the call twice. A missing or
                     // null label passes and leaves `label` empty.
                     if (!optional_arg(r, "label", label, responder)) return;
                     // With no label given, the window that sent the call is looked up. That one
                     // can be absent too, so the null check covers both cases.
                     Window* w = app.get_window(label.value_or(r.window_label));
                     if (!w) return responder->reject("window not found");
                     op(*w, r, responder);
                   });
}

// For commands that only read: the JSON that `query` returns is the whole answer. A query has no
// responder and so cannot reject; one with nothing to report returns null, as monitor_json does.
void add_query(Application& app, const char* name, std::function<json(Window&)> query) {
  add_window_command(app, name, [query](Window& w, const InvokeRequest&, const ResponderPtr& r) { r->resolve(query(w)); });
}

// For commands without arguments or result. The call resolves with null once `action` returns,
// whatever it did, so an action that decides to do nothing still looks like a success to the page.
void add_action(Application& app, const char* name, std::function<void(Window&)> action) {
  add_window_command(app, name, [action](Window& w, const InvokeRequest&, const ResponderPtr& r) {
    action(w);
    r->resolve(nullptr);
  });
}

// Describes a monitor in physical pixels. GDK reports logical units, so positions and sizes are
// multiplied by the scale factor: a monitor 1920 wide at scale 2 is reported as 3840. Without a
// monitor the result is JSON null, which lets callers pass on whatever GDK returned.
json monitor_json(GdkMonitor* m) {
  if (!m) return nullptr;
  GdkRectangle geo, work;
  gdk_monitor_get_geometry(m, &geo);
  gdk_monitor_get_workarea(m, &work);
  const int s = gdk_monitor_get_scale_factor(m);
  // GDK may know no model name, and building a JSON string from a null pointer would be undefined,
  // hence the check below.
  const char* model = gdk_monitor_get_model(m);
  return {{"name", model ? json(model) : json(nullptr)},
          {"size", {{"width", geo.width * s}, {"height", geo.height * s}}},
          {"position", {{"x", geo.x * s}, {"y", geo.y * s}}},
          {"workArea",
           {{"position", {{"x", work.x * s}, {"y", work.y * s}}},
            {"size", {{"width", work.width * s}, {"height", work.height * s}}}}},
          {"scaleFactor", s}};
}

// A page's wish to bring a window up; the application may hold it (a
// window the user has just hidden stays hidden until they bring it back).
void add_show_action(Application& app, const char* name, std::function<void(Window&)> action) {
  // The event is raised first and its flag read straight after, so a handler must set
  // show_prevented before window_event returns. A prevented show still resolves the call with
  // null, since add_action does not learn of the refusal.
  add_action(app, name, [&app, action](Window& w) {
    WindowEvent ev{WindowEvent::ShowRequested};
    app.internal().window_event(w, ev);
    if (!ev.show_prevented) action(w);
  });
}

void register_window(Application& app) {
  add_show_action(app, "show", [](Window& w) { w.show(); });
  add_action(app, "hide", [](Window& w) { w.hide(); });
  add_window_command(app, "close", [](Window& w, const InvokeRequest& r, const ResponderPtr& resp) {
    // The argument is true when a page closes its own window and false when it names another one.
    // It is worked out before the window starts to close, and the lines after it touch only the
    // responder.
    w.close(w.label() == r.window_label);
    resp->resolve(nullptr);
  });
  add_action(app, "minimize", [](Window& w) { w.minimize(); });
  add_action(app, "toggle_maximize", [](Window& w) { w.toggle_maximize(); });
  add_action(app, "internal_toggle_maximize", [](Window& w) {
    // Unlike toggle_maximize, this variant leaves a window of fixed size as it is, and the call
    // still resolves.
    if (w.is_resizable()) w.toggle_maximize();
  });
  add_show_action(app, "set_focus", [](Window& w) { w.set_focus(); });
  add_action(app, "start_dragging", [](Window& w) { w.start_dragging(); });

  add_window_command(app, "start_resize_dragging", [](Window& w, const InvokeRequest& r, const ResponderPtr& resp) {
    auto dir = arg<std::string>(r, "direction", resp);
    if (!dir) return;
    // The window itself knows the valid directions and returns false for others, which becomes an
    // argument error that names the value.
    if (!w.start_resize_dragging(*dir)) return resp->reject(invalid_args(r, "direction", "unknown direction " + *dir));
    resp->resolve(nullptr);
  });
  add_window_command(app, "set_always_on_top", [](Window& w, const InvokeRequest& r, const ResponderPtr& resp) {
    auto on = arg<bool>(r, "value", resp);
    if (!on) return;
    w.set_always_on_top(*on);
    resp->resolve(nullptr);
  });
  // Both coordinates are read before the window is touched, so a bad y leaves it where it was.
  // They are taken as doubles because a page's numbers may carry a fraction, and the cast cuts
  // that off towards zero: 10.7 becomes 10 and -10.7 becomes -10. set_size works the same way.
  add_window_command(app, "set_position", [](Window& w, const InvokeRequest& r, const ResponderPtr& resp) {
    auto x = arg<double>(r, "x", resp);
    if (!x) return;
    auto y = arg<double>(r, "y", resp);
    if (!y) return;
    w.set_position({static_cast<int>(*x), static_cast<int>(*y)});
    resp->resolve(nullptr);
  });
  add_window_command(app, "set_size", [](Window& w, const InvokeRequest& r, const ResponderPtr& resp) {
    auto width = arg<double>(r, "width", resp);
    if (!width) return;
    auto height = arg<double>(r, "height", resp);
    if (!height) return;
    w.set_size({static_cast<int>(*width), static_cast<int>(*height)});
    resp->resolve(nullptr);
  });

  add_query(app, "is_maximized", [](Window& w) { return json(w.is_maximized()); });
  add_query(app, "is_minimized", [](Window& w) { return json(w.is_minimized()); });
  add_query(app, "is_visible", [](Window& w) { return json(w.is_visible()); });
  add_query(app, "is_focused", [](Window& w) { return json(w.is_focused()); });
  add_query(app, "is_fullscreen", [](Window& w) { return json(w.is_fullscreen()); });
  add_query(app, "is_decorated", [](Window& w) { return json(w.is_decorated()); });
  add_query(app, "is_resizable", [](Window& w) { return json(w.is_resizable()); });
  add_query(app, "is_always_on_top", [](Window& w) { return json(w.is_always_on_top()); });
  // Answered from the resizable state, the same condition that internal_toggle_maximize tests.
  add_query(app, "is_maximizable", [](Window& w) { return json(w.is_resizable()); });
  add_query(app, "is_minimizable", [](Window&) { return json(true); });
  // The window class is bypassed for this query and the next one: GTK holds both states, so they
  // are read from the widget.
  add_query(app, "is_closable", [](Window& w) { return json(gtk_window_get_deletable(w.gtk_window())); });
  add_query(app, "is_enabled", [](Window& w) { return json(gtk_widget_get_sensitive(GTK_WIDGET(w.gtk_window()))); });
  add_query(app, "title", [](Window& w) { return json(w.title()); });
  add_query(app, "keys_before_press", [](Window& w) {
    const auto& p = w.last_press();
    // `key` is optional in the stored press, and the page gets null when it is empty.
    return json{{"press", p.press}, {"key", p.key ? json(*p.key) : json(nullptr)}};
  });
  add_query(app, "scale_factor", [](Window& w) { return json(w.scale_factor()); });
  add_query(app, "outer_position", [](Window& w) {
    auto p = w.outer_position();
    return json{{"x", p.x}, {"y", p.y}};
  });
  add_query(app, "inner_position", [](Window& w) {
    auto p = w.inner_position();
    return json{{"x", p.x}, {"y", p.y}};
  });
  add_query(app, "inner_size", [](Window& w) {
    auto s = w.inner_size();
    return json{{"width", s.width}, {"height", s.height}};
  });
  add_query(app, "outer_size", [](Window& w) {
    auto s = w.outer_size();
    return json{{"width", s.width}, {"height", s.height}};
  });
  add_query(app, "theme", [](Window&) {
    gboolean dark = FALSE;
    // This setting belongs to the GTK settings of the whole process, so the answer is the same for
    // each window. The window is still looked up first, and an unknown label is rejected even
    // here.
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
    return json(dark ? "dark" : "light");
  });
  add_query(app, "get_all_windows", [&app](Window&) {
    json labels = json::array();
    for (Window* w : app.windows()) labels.push_back(w->label());
    return labels;
  });
  add_query(app, "cursor_position", [](Window& w) {
    int x = 0, y = 0;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(w.gtk_window())));
    // A display without a seat, or a seat without a pointer, leaves x and y at 0, so the page gets
    // the origin instead of an error.
    if (GdkDevice* p = seat ? gdk_seat_get_pointer(seat) : nullptr) gdk_device_get_position(p, nullptr, &x, &y);
    const double s = w.scale_factor();
    // GDK gives the pointer in logical units and the page gets physical ones, as in monitor_json:
    // 100 at scale 2 is sent as 200.
    return json{{"x", x * s}, {"y", y * s}};
  });
  add_query(app, "current_monitor", [](Window& w) {
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w.gtk_window()));
    GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w.gtk_window()));
    // A window that is not realized has no GdkWindow yet, so there is nothing to locate it by and
    // the primary monitor stands in. If there is none, the answer is null.
    return monitor_json(g ? gdk_display_get_monitor_at_window(d, g) : gdk_display_get_primary_monitor(d));
  });
  add_query(app, "primary_monitor", [](Window& w) {
    GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w.gtk_window()));
    GdkMonitor* m = gdk_display_get_primary_monitor(d);
    // A display need not have a primary monitor; the first one is used then, and null is sent only
    // if that is missing as well.
    return monitor_json(m ? m : gdk_display_get_monitor(d, 0));
  });
  add_query(app, "available_monitors", [](Window& w) {
    GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w.gtk_window()));
    json all = json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) all.push_back(monitor_json(gdk_display_get_monitor(d, i)));
    return all;
  });
  add_window_command(app, "monitor_from_point", [](Window& w, const InvokeRequest& r, const ResponderPtr& resp) {
    auto x = arg<double>(r, "x", resp);
    if (!x) return;
    auto y = arg<double>(r, "y", resp);
    if (!y) return;
    const double s = w.scale_factor();
    GdkDisplay* d = gtk_widget_get_display(GTK_WIDGET(w.gtk_window()));
    // The page passes physical pixels, so this undoes the scaling that monitor_json applies. At
    // scale 2, x = 3841 becomes 1920.5 and is cut to 1920. The factor is that of the target
    // window, also when the point lies on another monitor.
    resp->resolve(monitor_json(gdk_display_get_monitor_at_point(d, static_cast<int>(*x / s), static_cast<int>(*y / s))));
  });
}

// A page names the target window by label, or as {"label": ...}.
std::optional<std::string> target_label(const nlohmann::json& target) {
  if (target.is_string()) return target.get<std::string>();
  if (target.is_object() && target.contains("label") && target["label"].is_string()) {
    return target["label"].get<std::string>();
  }
  // Everything else has no label, including the null that emit_to passes for a missing target;
  // emit_to turns this into an argument error.
  return std::nullopt;
}

void register_event(Application& app) {
  auto& router = app.router();
  router.add("plugin:event|listen", [&app](const InvokeRequest& r, const CallScopes&, ResponderPtr resp) {
    auto event = arg<std::string>(r, "event", resp);
    if (!event) return;
    auto id = arg<long long>(r, "handler", resp);
    if (!id) return;
    // The name is checked before anything is stored, so no listener is ever registered here under
    // an invalid name.
    if (!is_valid_event_name(*event)) return resp->reject(invalid_args(r, "event", "invalid event name " + *event));
    Window* w = app.get_window(r.window_label);
    if (!w) return resp->reject("window not found");
    // Listeners belong to the calling window and are keyed by event name. Several may share a
    // name, so it takes the name and the handler id together to find one again in unlisten.
    w->listeners().emplace(*event, *id);
    resp->resolve(*id);
    // Observers run after the listener is stored and the call is answered, so one that emits this
    // event in response finds the listener already in place.
    for (const auto& observer : app.internal().listen_observers) observer(r.window_label, *event);
  });
  router.add("plugin:event|unlisten", [&app](const InvokeRequest& r, const CallScopes&, ResponderPtr resp) {
    auto event = arg<std::string>(r, "event", resp);
    if (!event) return;
    auto id = arg<long long>(r, "eventId", resp);
    if (!id) return;
    // Removing a listener that is not there, or whose window is gone, is no error: the call
    // resolves with null either way.
    if (Window* w = app.get_window(r.window_label)) {
      auto [first, last] = w->listeners().equal_range(*event);
      for (auto it = first; it != last; ++it) {
        if (it->second == *id) {
          w->listeners().erase(it);
          // Erasing invalidates the iterator, so the loop has to stop here. At most one entry goes
          // per call, even if the same id was registered twice for the event.
          break;
        }
      }
    }
    resp->resolve(nullptr);
  });
  router.add("plugin:event|emit", [&app](const InvokeRequest& r, const CallScopes&, ResponderPtr resp) {
    auto event = arg<std::string>(r, "event", resp);
    if (!event) return;
    if (!is_valid_event_name(*event)) return resp->reject(invalid_args(r, "event", "invalid event name " + *event));
    // value() needs an object and would throw on another type; the successful read of "event"
    // above has already shown that args is one. A missing payload is sent as null.
    app.emit(*event, r.args.value("payload", nlohmann::json()));
    resp->resolve(nullptr);
  });
  router.add("plugin:event|emit_to", [&app](const InvokeRequest& r, const CallScopes&, ResponderPtr resp) {
    auto event = arg<std::string>(r, "event", resp);
    if (!event) return;
    if (!is_valid_event_name(*event)) return resp->reject(invalid_args(r, "event", "invalid event name " + *event));
    auto label = target_label(r.args.value("target", nlohmann::json()));
    if (!label) return resp->reject(invalid_args(r, "target", "a window label is required"));
    app.emit_to(*label, *event, r.args.value("payload", nlohmann::json()));
    resp->resolve(nullptr);
  });
}

void register_app_and_webview(Application& app) {
  auto& router = app.router();
  // Registers a command with a fixed answer. The value is copied into the handler at registration,
  // so a later change to the context does not reach the page. The reference to the router is used
  // only while registering.
  auto constant = [&router](const char* name, json value) {
    router.add(name, [value](const InvokeRequest&, const CallScopes&, ResponderPtr r) { r->resolve(value); });
  };
  constant("plugin:app|version", app.context().version);
  constant("plugin:app|name", app.context().product_name);
  constant("plugin:app|identifier", app.context().identifier);
  constant("plugin:app|framework_version", "1.0.0");
  constant("plugin:app|bundle_type", nullptr);  // not installed from a bundle we know
  constant("plugin:app|supports_multiple_windows", true);

  router.add("plugin:webview|get_all_webviews", [&app](const InvokeRequest&, const CallScopes&, ResponderPtr r) {
    json all = json::array();
    for (Window* w : app.windows()) all.push_back({{"label", w->label()}, {"windowLabel", w->label()}});
    r->resolve(all);
  });
  // Finds the calling window for the webview commands, which take no label. It rejects the call
  // itself when the window is missing, so a handler that gets null must return without answering.
  auto own = [&app](const InvokeRequest& r, const ResponderPtr& resp) -> Window* {
    Window* w = app.get_window(r.window_label);
    if (!w) resp->reject("window not found");
    return w;
  };
  router.add("plugin:webview|webview_position", [own](const InvokeRequest& r, const CallScopes&, ResponderPtr resp) {
    if (own(r, resp)) resp->resolve(json{{"x", 0}, {"y", 0}});  // the view fills its window
  });
  router.add("plugin:webview|webview_size", [own](const InvokeRequest& r, const CallScopes&, ResponderPtr resp) {
    if (Window* w = own(r, resp)) {
      auto s = w->inner_size();
      resp->resolve(json{{"width", s.width}, {"height", s.height}});
    }
  });
  router.add("plugin:resources|close", [](const InvokeRequest& r, const CallScopes&, ResponderPtr resp) {
    auto rid = arg<long long>(r, "rid", resp);
    if (!rid) return;
    // The framework hands no native resources to pages yet.
    resp->reject("resource id " + std::to_string(*rid) + " not found");
  });
}

}  // namespace

// Reads the version, name and identifier out of the context at once, so the context must be filled
// in before this is called.
void register_core_commands(Application& app) {
  register_window(app);
  register_event(app);
  register_app_and_webview(app);
}

}  // namespace framework
