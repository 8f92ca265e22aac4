// One instance per user session, over the session bus: the first start owns
// a well-known name; a later start hands its arguments and working directory
// to it and ends.

#include <gio/gio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "framework/plugins.hpp"

namespace framework {

namespace {

// The sending side in hand_over_and_exit() and the receiving side in init() both use this name and
// the path below, and the XML repeats the interface name as text, so a change has to reach all of
// them.
constexpr const char* kInterface = "com.tamsel_quirepad.SingleInstance";
constexpr const char* kObjectPath = "/com/tamsel_quirepad/SingleInstance";
// GDBus checks incoming calls against this description before on_method() runs, so a call with
// other argument types never gets there. Arguments travel as byte strings (aay, ay) because D-Bus
// strings must be UTF-8, while arguments and paths on Linux need not be.
constexpr const char* kIntrospection =
    "<node><interface name='com.tamsel_quirepad.SingleInstance'>"
    "<method name='ExecCallback'><arg type='aay' name='argv' direction='in'/>"
    "<arg type='ay' name='cwd' direction='in'/></method>"
    "</interface></node>";

class SingleInstancePlugin final : public Plugin {
 public:
  SingleInstancePlugin(std::string bus_name, std::vector<std::string> args,
                       std::function<void(Application&, const SecondStart&)> callback)
      : bus_name_(std::move(bus_name)), args_(std::move(args)), callback_(std::move(callback)) {}

  ~SingleInstancePlugin() override {
    // Null when init() never ran or found no bus; otherwise this drops the reference that
    // g_bus_get_sync() gave us on the shared connection.
    if (bus_) g_object_unref(bus_);
  }

  std::string name() const override { return "single-instance"; }

  // Either returns, and the application goes on starting, or never returns because another process
  // holds the name. A failure on the bus prints a line and returns an ordinary status, so a broken
  // bus costs the hand-over but not the start. GDBus later delivers calls in the main context that
  // was the default of the thread calling this.
  core::Status init(Application& app) override {
    app_ = &app;
    GError* error = nullptr;
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus_) {
      std::fprintf(stderr, "single instance: no session bus (%s); running on our own\n",
                   error ? error->message : "unknown error");
      g_clear_error(&error);
      return {};
    }
    // The object is in place before we own the name, so a hand-over that
    // arrives at once finds it.
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
    static const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};
    const guint id = g_dbus_connection_register_object(bus_, kObjectPath, node->interfaces[0], &vtable, this, nullptr,
                                                       &error);
    // The registration holds its own reference to the interface description, so ours can go
    // whether it worked or not.
    g_dbus_node_info_unref(node);
    if (!id) {
      std::fprintf(stderr, "single instance: %s; running on our own\n", error ? error->message : "cannot register");
      g_clear_error(&error);
      return {};
    }
    // The bus decides between two starts at the same moment: one gets the name, the other is told
    // it is taken. Without the do-not-queue flag the later start would wait in line for the name.
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", bus_name_.c_str(), 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) {
      std::fprintf(stderr, "single instance: %s; running on our own\n", error->message);
      g_clear_error(&error);
      return {};
    }
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    // A name held by another process gives 3 here, which falls through to the hand-over.
    if (result == 1 || result == 4) return {};  // we own it
    hand_over_and_exit();
    return {};
  }

 private:
  [[noreturn]] void hand_over_and_exit() {
    // The pointers borrow from args_, and the closing null is what ends the list for the ^aay
    // format: two arguments make three entries here and two strings in the message.
    std::vector<const char*> argv;
    for (const auto& a : args_) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    gchar* cwd = g_get_current_dir();
    GError* error = nullptr;
    // Waits at most 10 seconds. The running instance replies before it runs its callback, so this
    // does not wait for the callback's work, only for that instance's loop to take the call.
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, bus_name_.c_str(), kObjectPath, kInterface, "ExecCallback",
        g_variant_new("(^aay^ay)", argv.data(), cwd), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    g_free(cwd);
    if (!reply) {
      std::fprintf(stderr, "single instance: cannot hand over to the running instance: %s\n", error->message);
      g_clear_error(&error);
      std::fflush(stderr);
      std::_Exit(1);
    }
    g_variant_unref(reply);
    g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    // _Exit() runs no destructors or exit handlers and need not write out stdio buffers, hence the
    // flush by hand.
    std::fflush(stdout);
    std::_Exit(0);
  }

  // Only a process of our own user may hand arguments over.
  static bool sender_is_us(GDBusConnection* bus, const gchar* sender) {
    // The bus itself is asked for the user behind the connection, so the answer does not rest on
    // anything in the message. No answer within 5 seconds counts as a no.
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "GetConnectionUnixUser",
                                              g_variant_new("(s)", sender), G_VARIANT_TYPE("(u)"),
                                              G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!r) return false;
    guint32 uid = 0;
    g_variant_get(r, "(u)", &uid);
    g_variant_unref(r);
    return uid == getuid();
  }

  // Each path answers the invocation exactly once, since every g_dbus_method_invocation_return
  // call uses it up.
  static void on_method(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SingleInstancePlugin*>(data);
    if (g_strcmp0(method, "ExecCallback") != 0) {
      return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no such method");
    }
    if (!sender_is_us(bus, sender)) {
      return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED, "refused");
    }
    SecondStart start;
    gchar** argv = nullptr;
    gchar* cwd = nullptr;
    // The ^ formats give newly allocated copies, freed below once they are in `start`.
    g_variant_get(params, "(^aay^ay)", &argv, &cwd);
    for (gchar** a = argv; a && *a; ++a) start.args.emplace_back(*a);
    start.cwd = cwd ? cwd : "";
    g_strfreev(argv);
    g_free(cwd);
    // Answered before the callback, so the second start can end at once; what the callback does or
    // fails to do is not reported to it.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (self->callback_) self->callback_(*self->app_, start);
  }

  std::string bus_name_;
  std::vector<std::string> args_;
  std::function<void(Application&, const SecondStart&)> callback_;
  Application* app_ = nullptr;
  GDBusConnection* bus_ = nullptr;
};

}  // namespace

std::unique_ptr<Plugin> single_instance_plugin(std::string bus_name, std::vector<std::string> args,
                                               std::function<void(Application&, const SecondStart&)> on_second_start) {
  return std::make_unique<SingleInstancePlugin>(std::move(bus_name), std::move(args), std::move(on_second_start));
}

}  // namespace framework
