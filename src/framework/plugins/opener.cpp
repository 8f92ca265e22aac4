// Opening web addresses and showing files in the file manager, always
// without a shell: the address or path is one argument, never a command line.

#include <gio/gio.h>

#include "framework/plugins.hpp"
#include "framework/plugins/args.hpp"

namespace framework {

// The launch finishes after this function has returned, so `done` is moved to the heap and the
// completion handler deletes it after use. That handler is delivered by the GLib main loop, which
// must be running for `done` to be called.
void open_with_system(const std::string& uri, std::function<void(std::string)> done) {
  auto* cb = new std::function<void(std::string)>(std::move(done));
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), nullptr, nullptr,
      +[](GObject*, GAsyncResult* res, gpointer data) {
        auto* callback = static_cast<std::function<void(std::string)>*>(data);
        GError* error = nullptr;
        std::string text;
        if (!g_app_info_launch_default_for_uri_finish(res, &error)) {
          // The message belongs to the GError, so it is copied before the error is cleared.
          text = error ? error->message : "cannot open";
          g_clear_error(&error);
        }
        // `done` may be left out, and calling an empty std::function would throw.
        if (*callback) (*callback)(text);
        delete callback;
      },
      cb);
}

namespace {

// Asks the file manager over D-Bus to select the item and falls back to opening the parent folder.
// The responder is settled once, by whichever of the two finishes the job.
void reveal(const std::string& path, ResponderPtr responder) {
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  GFile* parent = g_file_get_parent(file);
  std::string parent_uri;
  // The root directory has no parent, and parent_uri stays empty for it.
  if (parent) {
    gchar* p = g_file_get_uri(parent);
    parent_uri = p;
    g_free(p);
    g_object_unref(parent);
  }
  g_object_unref(file);

  // The desktop's file manager shows the item selected; without one, the
  // folder that holds it opens.
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri);
  // The builder has made its own copy of the string, so it can be freed before the call is sent.
  g_free(uri);
  struct Ctx {
    ResponderPtr responder;
    std::string fallback;
  };
  auto* ctx = new Ctx{std::move(responder), parent_uri};
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) {
    // The callback takes its own copy of the responder, because ctx is deleted right below while
    // the launch is still under way.
    open_with_system(ctx->fallback, [r = ctx->responder](std::string e) { e.empty() ? r->resolve(nullptr) : r->reject(e); });
    delete ctx;
    return;
  }
  // Sends a list with one URI and an empty startup id, and waits up to 5000 ms without blocking. A
  // missing file manager, an error reply and a timeout all arrive in the handler as a null reply.
  g_dbus_connection_call(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      +[](GObject* source, GAsyncResult* res, gpointer data) {
        auto* c = static_cast<Ctx*>(data);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
        if (reply) {
          g_variant_unref(reply);
          c->responder->resolve(nullptr);
        } else {
          // This error is dropped because the folder is tried next; the page sees an error text
          // only if that fails too.
          g_clear_error(&error);
          open_with_system(c->fallback, [r = c->responder](std::string e) { e.empty() ? r->resolve(nullptr) : r->reject(e); });
        }
        delete c;
      },
      ctx);
  // The pending call holds its own reference to the connection, so ours can go now.
  g_object_unref(bus);
}

class OpenerPlugin final : public Plugin {
 public:
  std::string name() const override { return "opener"; }
  core::Status init(Application& app) override {
    app.router().add("plugin:opener|open_url", [](const InvokeRequest& r, const CallScopes& scopes, ResponderPtr resp) {
      auto url = arg<std::string>(r, "url", resp);
      if (!url) return;
      // The address must match the scopes granted to this call before it reaches the system's
      // default application.
      if (!url_in_scopes(scopes, *url)) return resp->reject("Not allowed to open url " + *url);
      open_with_system(*url, [resp](std::string e) { e.empty() ? resp->resolve(nullptr) : resp->reject(e); });
    });
    app.router().add("plugin:opener|reveal_item_in_dir", [](const InvokeRequest& r, const CallScopes&, ResponderPtr resp) {
      auto path = arg<std::string>(r, "path", resp);
      if (!path) return;
      // A relative path would be resolved against the working directory of the process, which the
      // page does not know.
      if (!g_path_is_absolute(path->c_str())) return resp->reject(invalid_args(r, "path", "an absolute path is required"));
      if (!g_file_test(path->c_str(), G_FILE_TEST_EXISTS)) return resp->reject("no such file: " + *path);
      reveal(*path, std::move(resp));
    });
    return {};
  }
};

class CliPlugin final : public Plugin {
 public:
  explicit CliPlugin(nlohmann::json config) : config_(std::move(config)) {}
  std::string name() const override { return "cli"; }
  // No argument is declared; the page has no access to this plugin.
  core::Status init(Application&) override { return {}; }

 private:
  nlohmann::json config_;
};

}  // namespace

std::unique_ptr<Plugin> opener_plugin() { return std::make_unique<OpenerPlugin>(); }
std::unique_ptr<Plugin> cli_plugin(nlohmann::json config) { return std::make_unique<CliPlugin>(std::move(config)); }

}  // namespace framework
