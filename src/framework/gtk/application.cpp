/*
 * Assembles the application and runs it. Builder collects hooks and plugins, and build() moves
 * them into an Application, initialises plugins, opens the display, prepares one web context with
 * the app and asset schemes, and creates the configured windows last. run() then calls the setup
 * hook and enters the main loop until exit() is called. Page requests come in through the scheme
 * handlers, which first match the requesting view to a window; events go out through emit() and
 * deliver() as scripts. Windows, loop and web state belong to the main thread, so emit() and
 * exit() post themselves there when called from elsewhere.
 */
#include "framework/application.hpp"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "core/heap.hpp"
#include "framework/byte_range.hpp"
#include "framework/gtk/bridge_script.hpp"
#include "framework/gtk/internal.hpp"
#include "framework/gtk/memory_pressure.hpp"
#include "framework/gtk/responders.hpp"
#include "framework/plugins.hpp"
#include "framework/web_processes.hpp"
#include "framework/window.hpp"

namespace framework {

// ---------------------------------------------------------------- builder

Builder& Builder::plugin(std::unique_ptr<Plugin> p) {
  // The builder owns the plugin from here on. The order of these calls is the order in which
  // build() initialises them.
  plugins_.push_back(std::move(p));
  return *this;
}
Builder& Builder::on_setup_failure(SetupFailureHook hook) {
  setup_failure_ = std::move(hook);
  return *this;
}

// The hook is only stored here. run() calls it, after build() has already created the configured
// windows, so the hook can look them up.
Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
Builder& Builder::on_window_event(WindowEventListener listener) {
  window_listener_ = std::move(listener);
  return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_ = std::move(handler);
  return *this;
}
Builder& Builder::dialog_title(std::function<std::string()> title) {
  dialog_title_ = std::move(title);
  return *this;
}
// Kept until build() moves the names into the WebCollection; setting them again replaces the whole
// set rather than adding to it.
Builder& Builder::background_commands(std::set<std::string, std::less<>> names) {
  background_commands_ = std::move(names);
  return *this;
}

namespace {

// A DRM render node is what a hardware GL driver would draw through.
bool has_gpu_render_node() {
  // A machine without the directory, such as many containers and virtual machines, has no GPU to
  // offer and gives false.
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir)) {
    // Entries look like "card0" or "renderD128"; only the second kind counts, and one is enough.
    if (g_str_has_prefix(name, "renderD")) {
      found = true;
      break;
    }
  }
  g_dir_close(dir);
  return found;
}

std::string uri_path(const char* uri, std::string_view scheme_and_host) {
  std::string_view u = uri ? uri : "";
  if (u.substr(0, scheme_and_host.size()) != scheme_and_host) return "/";
  u.remove_prefix(scheme_and_host.size());
  return u.empty() ? "/" : std::string(u);
}

// Answers with a status and an empty body. The request and response hold their own references, so
// both local ones are dropped at the end.
void finish_status(WebKitURISchemeRequest* request, int status, const char* reason) {
  GInputStream* empty = g_memory_input_stream_new();
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(empty, 0);
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(empty);
}

// Answers with a body held in memory. WebKit reads the stream after this function has returned, so
// the bytes need an owner that outlives the call.
void finish_bytes(WebKitURISchemeRequest* request, int status, std::string bytes, const std::string& type,
                  const std::vector<std::pair<std::string, std::string>>& headers) {
  // Taken before the move below, which leaves `bytes` without its content.
  const auto size = static_cast<gint64>(bytes.size());
  // The string moves to the heap and GBytes points into it without copying. The free function
  // deletes it when the last reference goes, which may be long after the unref at the end of this
  // function.
  auto* owned = new std::string(std::move(bytes));
  GBytes* b = g_bytes_new_with_free_func(owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
                                 owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(b);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(h, "Content-Type", type.c_str());
  for (const auto& [k, v] : headers) soup_message_headers_append(h, k.c_str(), v.c_str());
  webkit_uri_scheme_response_set_http_headers(response, h);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(b);
}

// Collects a request body of unknown length in 64 KiB steps. A null stream, as a request without a
// body has, gives an empty string.
std::string read_all(GInputStream* in) {
  std::string out;
  if (!in) return out;
  char buf[64 * 1024];
  for (;;) {
    gssize n = g_input_stream_read(in, buf, sizeof buf, nullptr, nullptr);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Serves one embedded page file: look up by path, decompress, then guess the type from the stored
// path and the decompressed bytes. A path with no asset gives 404, and data that does not
// decompress gives 500.
void serve_page(Application& app, WebKitURISchemeRequest* request) {
  const std::string path = uri_path(webkit_uri_scheme_request_get_uri(request), kAppOrigin);
  auto found = lookup_page(app.context().assets, path);
  for (const auto& miss : found.misses) g_debug("page file %s not embedded", miss.c_str());
  if (!found.asset) return finish_status(request, 404, "Not Found");
  auto bytes = brotli_decompress(found.asset->brotli);
  if (!bytes) return finish_status(request, 500, "Damaged page file");
  // No content security policy is configured, so none is sent.
  std::string type = content_type_for(found.asset->path, *bytes);
  // The type is worked out before this call because the bytes are moved away in it.
  finish_bytes(request, 200, std::move(*bytes), type, {});
  core::release_heap_soon();  // a window's page files are megabytes, decompressed for it alone
}

// Turns a POST from the bridge script's raw branch into an InvokeRequest. The command is whatever
// follows the prefix, decoded because the script applied encodeURIComponent to it.
void serve_raw_invoke(Application& app, Window& w, WebKitURISchemeRequest* request, const std::string& path) {
  InvokeRequest call;
  call.command = percent_decode(std::string_view(path).substr(kRawInvokePath.size()));
  // A raw call has no JSON arguments; its payload travels in `body` and its extras in `headers`.
  call.args = nullptr;
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  call.body = read_all(body);
  // The getter hands over a reference of ours, so it is released once the body has been read.
  if (body) g_object_unref(body);
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter it;
    soup_message_headers_iter_init(&it, h);
    const char *name, *value;
    while (soup_message_headers_iter_next(&it, &name, &value)) {
      std::string key = name;
      // HTTP header names ignore case, so they are stored in lower case and handlers can look them
      // up one way. If a name comes twice, the later value replaces the earlier one.
      for (auto& c : key) c = static_cast<char>(g_ascii_tolower(c));
      call.headers[key] = value;
    }
  }
  call.window_label = w.label();
  // The router also learns whether the window currently shows our own origin. The request is not
  // finished here; that is left to the responder, which may answer after this function has
  // returned.
  app.router().route(call, w.shows_app_origin(), scheme_responder(request));
}

// Entry point for the app scheme. A request whose view belongs to none of our windows gets 403
// before its path is looked at.
void on_app_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto& app = *static_cast<Application*>(data);
  Window* w = app.internal().window_for_view(webkit_uri_scheme_request_get_web_view(request));
  if (!w) return finish_status(request, 403, "Forbidden");
  const std::string path = uri_path(webkit_uri_scheme_request_get_uri(request), kAppOrigin);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // Checked ahead of the page lookup, since raw calls share the origin with page files. The match
  // is on the prefix at position 0 only.
  if (path.rfind(kRawInvokePath, 0) == 0) {
    if (!method || std::strcmp(method, "POST") != 0) return finish_status(request, 405, "Method Not Allowed");
    return serve_raw_invoke(app, *w, request, path);
  }
  serve_page(app, request);
}

// Serves a file from disk, whole or in part. The checks run in order: the view must be one of
// ours, the path must decode, and the scope must allow it. Only then is the file opened, so a
// refused path gives 403 whether or not the file exists.
void on_asset_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto& app = *static_cast<Application*>(data);
  if (!app.internal().window_for_view(webkit_uri_scheme_request_get_web_view(request))) {
    return finish_status(request, 403, "Forbidden");
  }
  // The last character of the prefix is dropped so that the path handed on keeps its leading
  // slash.
  const std::string prefix(kAssetUrlPrefix.substr(0, kAssetUrlPrefix.size() - 1));  // "asset://localhost"
  auto path = asset_request_path(uri_path(webkit_uri_scheme_request_get_uri(request), prefix));
  if (!path || !app.asset_scope().allows(*path)) return finish_status(request, 403, "Forbidden");

  GFile* file = g_file_new_for_path(path->c_str());
  GFileInputStream* in = g_file_read(file, nullptr, nullptr);
  g_object_unref(file);
  if (!in) return finish_status(request, 404, "Not Found");
  GFileInfo* info = g_file_input_stream_query_info(in, G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, nullptr);
  // If the size cannot be queried it counts as 0, and the answer is then built for an empty file.
  const auto size = info ? static_cast<std::uint64_t>(g_file_info_get_size(info)) : 0;
  if (info) g_object_unref(info);

  const char* range_header = nullptr;
  if (SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(request)) {
    range_header = soup_message_headers_get_one(h, "Range");
  }
  // Without a Range header the default answer applies, whose outcome is Whole.
  RangeAnswer range = range_header ? parse_range(range_header, size) : RangeAnswer{};
  if (range.outcome == RangeOutcome::Unsatisfiable) {
    g_object_unref(in);
    return finish_bytes(request, 416, {}, "text/plain", {{"Content-Range", "bytes */" + std::to_string(size)}});
  }
  std::uint64_t first = 0, length = size;
  // For "bytes=100-199" first is 100 and length is 199 - 100 + 1 = 100. A whole file keeps 0 and
  // the full size.
  if (range.outcome == RangeOutcome::Partial) {
    first = range.range.first;
    length = range.range.length();
    g_seekable_seek(G_SEEKABLE(in), static_cast<goffset>(first), G_SEEK_SET, nullptr, nullptr);
  }
  std::string bytes(length, '\0');
  gsize got = 0;
  g_input_stream_read_all(G_INPUT_STREAM(in), bytes.data(), length, &got, nullptr, nullptr);
  g_object_unref(in);
  // The file may have shrunk since its size was read, so the buffer is cut to what really arrived
  // and no padding zeros are sent.
  bytes.resize(got);

  // Our own page may also fetch what it may show.
  std::vector<std::pair<std::string, std::string>> headers = {
      {"Accept-Ranges", "bytes"},
      {"Access-Control-Allow-Origin", std::string(kAppOrigin)},
      {"Access-Control-Expose-Headers", "Content-Range, Accept-Ranges"}};
  int status = 200;
  if (range.outcome == RangeOutcome::Partial) {
    status = 206;
    // The end is computed from the bytes read, not from the range asked for: first 100 and got 100
    // give 100 + 100 - 1 = 199. With nothing read no 1 is subtracted, as 0 - 1 would wrap around
    // in unsigned arithmetic.
    headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" +
                                              std::to_string(first + got - (got ? 1 : 0)) + "/" +
                                              std::to_string(size));
  }
  // At most the first 16 bytes are passed on to tell the type. This has to happen before
  // finish_bytes() takes the string.
  std::string type = content_type_for(path->string(), std::string_view(bytes).substr(0, 16));
  finish_bytes(request, status, std::move(bytes), type, headers);
}

// An automation client asking for a view gets one that already exists: "main" if it is there,
// otherwise the first window. No window is opened for it, and with none at all the result is null.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  auto& app = *static_cast<Application*>(data);
  Window* w = app.get_window("main");
  if (!w && !app.windows().empty()) w = app.windows().front();
  return w ? w->web_view() : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto& app = *static_cast<Application*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app.context().product_name.c_str());
  const auto& v = app.context().package.version;
  webkit_application_info_set_version(info, v.major, v.minor, v.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // `data` is the Application again, passed on so that the view callback can reach the windows.
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

}  // namespace

// Callable only on an expiring Builder, because its hooks, plugins and names are moved out. An
// early return destroys the half-built Application, whose destructor therefore copes with parts
// that were not created yet.
core::Result<std::unique_ptr<Application>> Builder::build(Context context) && {
  // Must come first: exit() and emit() compare against this thread to decide whether to run
  // directly or to post.
  mark_main_thread();
  std::unique_ptr<Application> app(new Application(std::move(context)));
  app->plugins_ = std::move(plugins_);
  app->setup_ = std::move(setup_);
  app->setup_failure_ = std::move(setup_failure_);
  app->window_listener_ = std::move(window_listener_);
  app->dialog_title_ = std::move(dialog_title_);
  app->router_.set_app_handler(std::move(invoke_));

  // Plugins first: a second start hands over before any window exists.
  for (auto& p : app->plugins_) {
    // The first plugin that fails ends the build with its own error, and later plugins are not
    // initialised. GTK is not started yet at this point, so init() cannot use the display.
    if (auto st = p->init(*app); !st) return st.error();
  }
  // Unlike gtk_init(), this reports a missing display instead of ending the process, so the caller
  // receives an error.
  if (!gtk_init_check(nullptr, nullptr)) return core::AppError::framework("cannot open the display");
  register_core_commands(*app);

  auto& in = app->internal();
  const char* automation = std::getenv("TAMSEL_QUIREPAD_AUTOMATION");
  // Only the exact value "1" switches automation on; unset, empty or "true" leaves it off.
  app->automation_ = automation && std::strcmp(automation, "1") == 0;

  // Website data (local storage) lives with the user's data for this app and
  // is shared by every window.
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), app->context_.identifier.c_str(), nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), app->context_.identifier.c_str(), nullptr);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new("base-data-directory", data_dir,
                                                                   "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  WebKitMemoryPressureSettings* pressure = web_memory_pressure_settings();
  // Data manager and memory pressure settings can only be given while the context is constructed,
  // hence g_object_new() with properties. The context keeps its own copy or reference, so both are
  // released right after.
  in.web_context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(data);
  webkit_web_context_set_cache_model(in.web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  // Needs the web context, and must exist before windows are created or closed, since the closing
  // paths report to it.
  in.collection = std::make_unique<WebCollection>(*app, std::move(background_commands_));
  in.collection->load(in.web_context, app->context_.identifier);
  // The handlers keep the raw Application pointer. It stays valid when the unique_ptr is returned,
  // because moving that does not move the object.
  webkit_web_context_register_uri_scheme(in.web_context, "app", on_app_scheme, app.get(), nullptr);
  webkit_web_context_register_uri_scheme(in.web_context, "asset", on_asset_scheme, app.get(), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(in.web_context);
  for (const char* scheme : {"app", "asset"}) {
    // Secure keeps WebKit from treating these schemes as insecure content, and CORS-enabled lets a
    // page on one of them send cross-origin requests to the other.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  if (app->automation_) {
    webkit_web_context_set_automation_allowed(in.web_context, TRUE);
    g_signal_connect(in.web_context, "automation-started", G_CALLBACK(on_automation_started), app.get());
  }

  // One settings object, held here for the application and released in the destructor after the
  // windows.
  in.settings = webkit_settings_new();
  webkit_settings_set_enable_javascript(in.settings, TRUE);
  webkit_settings_set_enable_developer_extras(in.settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(in.settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(in.settings, FALSE);
  // Without a GPU the engine's compositor renders through a software GL,
  // which costs the first frame about a second and the web process about
  // 100 MB more than painting the page directly, for the same pixels.
  if (!has_gpu_render_node()) {
    webkit_settings_set_hardware_acceleration_policy(in.settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }

  const auto& icon = app->context_.default_window_icon;
  if (!icon.rgba.empty()) {
    // The pixbuf does not copy the pixels and has no free function, so they stay owned by
    // context_, which lives as long as the application. Each pixel is four bytes, so a row of a 32
    // pixel wide icon is 128 bytes.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                 icon.height, icon.width * 4, nullptr, nullptr);
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
  }

  // Windows come last, when context, schemes and settings are ready for their views. If one fails,
  // the application and the windows made so far are destroyed.
  for (const auto& w : app->context_.windows) {
    auto made = app->create_window(w);
    if (!made) return std::move(made).error();
  }
  return app;
}

// ------------------------------------------------------------ application

Application::Application(Context context)
    : context_(std::move(context)), router_(context_.grants), internal_(std::make_unique<Internal>()) {
  // The back pointer lets Internal::window_for_view() walk the windows.
  internal_->owner = this;
}

// The collection goes first: page_let_go() and window_destroyed() test its pointer, so a call made
// while windows are closing finds null. Windows go before the settings and context. Those two are
// null when build() stopped early.
Application::~Application() {
  internal_->collection.reset();
  for (auto& [_, w] : windows_) w.reset();
  if (internal_->settings) g_object_unref(internal_->settings);
  if (internal_->web_context) g_object_unref(internal_->web_context);
}

// Returns the exit code. Setup runs once, before the loop starts, and its failure gives
// kSetupFailedStatus without entering the loop.
int Application::run() {
  if (setup_) {
    if (auto st = setup_(*this); !st) {
      std::fprintf(stderr, "error while running the application: setup failed: %s\n", st.error().display().c_str());
      std::fflush(stderr);
      // Set before the hook runs, so that an exit() during its message ends the process at once.
      internal_->reporting_setup_failure = true;
      if (setup_failure_) setup_failure_(*this, st.error());
      return kSetupFailedStatus;
    }
  }
  // Setup may already have called exit(). There was no loop to quit then, so starting one now
  // would leave it running with nobody to stop it.
  if (internal_->exit_requested) return exit_code_;
  internal_->loop = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(internal_->loop);
  g_main_loop_unref(internal_->loop);
  // exit() tests this pointer, so it must not keep pointing at the freed loop.
  internal_->loop = nullptr;
  return exit_code_;
}

// May be called from any thread. The first request decides the exit code; later ones return early,
// so the exit(0) for the last closed window does not overwrite an earlier code.
void Application::exit(int code) {
  auto quit = [this, code] {
    // The failure hook's message waits in a loop of its own, which nothing
    // here can reach; ending the start is ending the process.
    if (internal_->reporting_setup_failure) {
      // _exit() skips the usual flushing of stdio, so buffered output is written by hand. The
      // status is the setup failure one, whatever code was passed.
      std::fflush(stdout);
      std::fflush(stderr);
      _exit(kSetupFailedStatus);
    }
    if (internal_->exit_requested) return;
    internal_->exit_requested = true;
    exit_code_ = code;
    // Null while setup is still running; run() then sees exit_requested instead.
    if (internal_->loop) g_main_loop_quit(internal_->loop);
  };
  if (on_main_thread()) quit();
  else post_to_main(quit);
}

Window* Application::get_window(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

// A snapshot, so callers can loop over it while windows are added or removed. The pointers are not
// owned and end with their windows.
std::vector<Window*> Application::windows() const {
  std::vector<Window*> out;
  for (const auto& [_, w] : windows_) out.push_back(w.get());
  return out;
}

// Refuses invalid and duplicate labels before anything is built. The returned pointer stays owned
// by windows_.
core::Result<Window*> Application::create_window(const WindowConfig& config) {
  if (!is_valid_label(config.label)) {
    return core::AppError::framework("invalid window label \"" + config.label + "\"");
  }
  if (windows_.count(config.label)) {
    return core::AppError::framework("a window labelled \"" + config.label + "\" already exists");
  }
  LiveViews live;
  // Built in the order of windows_, because the index that related_view() returns is turned back
  // into a window by stepping through the same map. An index of 2 means its third entry, so the
  // map must not change in between.
  for (const auto& [_, w] : windows_) live.push_back(w->own_web_process());
  const auto at = related_view(live, config.own_web_process);
  WebKitWebView* related = at ? std::next(windows_.begin(), static_cast<long>(*at))->second->web_view() : nullptr;
  auto w = std::make_unique<Window>(*this, config, related);
  Window* raw = w.get();
  // The window is entered only once it is constructed, so get_window() cannot find it earlier.
  windows_.emplace(config.label, std::move(w));
  return raw;
}

Plugin* Application::plugin(std::string_view name) const {
  for (const auto& p : plugins_) {
    if (p->name() == name) return p.get();
  }
  return nullptr;
}

void Application::emit(const std::string& event, const nlohmann::ordered_json& payload) {
  // Event and payload are copied into the posted call, as the caller's references may be gone by
  // the time it runs.
  if (!on_main_thread()) return post_to_main([this, event, payload] { emit(event, payload); });
  for (auto& [_, w] : windows_) deliver(*w, event, payload);
}

void Application::emit_to(const std::string& window_label, const std::string& event,
                          const nlohmann::ordered_json& payload) {
  if (!on_main_thread()) {
    // The label, not a window pointer, is carried over. A window that closes in the meantime is
    // simply not found and the event is dropped.
    return post_to_main([this, window_label, event, payload] { emit_to(window_label, event, payload); });
  }
  if (Window* w = get_window(window_label)) deliver(*w, event, payload);
}

void Application::deliver(Window& w, const std::string& event, const nlohmann::ordered_json& payload) {
  // A page that has not subscribed to the event costs neither serialising nor running a script.
  if (w.listeners().find(event) == w.listeners().end()) return;
  // The two keys are the ones the bridge script's deliver() reads from its message.
  nlohmann::ordered_json message = {{"event", event}, {"payload", payload}};
  w.evaluate(event_script(to_json_text(message)));
}

bool Application::has_listener(std::string_view label, std::string_view event) const {
  Window* w = get_window(label);
  return w && w->listeners().find(event) != w->listeners().end();
}

void Application::on_listen(std::function<void(const std::string&, const std::string&)> observer) {
  internal_->listen_observers.push_back(std::move(observer));
}

void Application::page_let_go() {
  // There is no collection before build() creates it, nor during destruction.
  if (internal_->collection) internal_->collection->window_closed();
}

// Takes a closed window out of the map, tells the listener, and frees it later. A label no longer
// in the map returns at once.
void Application::window_destroyed(Window& w) {
  auto it = windows_.find(w.label());
  if (it == windows_.end()) return;
  std::unique_ptr<Window> gone = std::move(it->second);
  // Erased before the listener runs, so the listener may already create a new window with the same
  // label. `gone` keeps the old one alive meanwhile.
  windows_.erase(it);
  WindowEvent ev{WindowEvent::Destroyed};
  if (window_listener_) window_listener_(*gone, ev);
  if (internal_->collection) internal_->collection->window_closed();
  // Freed once the signal that told us is over; its label is free at once.
  Window* raw = gone.release();
  post_to_main([raw] { delete raw; });
  // Checked after the listener, so a window it opened keeps the application running.
  if (windows_.empty()) exit(0);
}

// Compares view pointers; null means the view is not ours, which the scheme handlers answer with
// 403.
Window* Application::Internal::window_for_view(WebKitWebView* view) const {
  for (Window* w : owner->windows()) {
    if (w->web_view() == view) return w;
  }
  return nullptr;
}

}  // namespace framework
