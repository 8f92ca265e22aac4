#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// Xlib's macro would rename our status type.
#undef Status

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include "framework/gtk/x11_clipboard.hpp"
#include "framework/plugins.hpp"
#include "framework/plugins/args.hpp"

namespace framework {

namespace {

// Whatever limit a page asks for, a picture read never holds more than this.
constexpr std::uint64_t kPictureCeiling = 64ull * 1024 * 1024;

nlohmann::ordered_json picture_json(const ClipboardPicture& p) {
  nlohmann::ordered_json out{{"type", p.type}, {"size", p.size}, {"data", nullptr}};
  if (p.bytes) {
    gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(p.bytes->data()), p.bytes->size());
    out["data"] = std::string(text);
    g_free(text);
  }
  return out;
}

// The picture read running for each window (any thread).
class RunningReads {
 public:
  // The stop source of a new read for `label`; the one before is asked to stop.
  std::stop_source begin(const std::string& label) {
    std::lock_guard lock(mu_);
    auto [it, fresh] = by_window_.try_emplace(label);
    if (!fresh) it->second.request_stop();
    it->second = std::stop_source();
    return it->second;
  }
  void end(const std::string& label, const std::stop_source& read) {
    std::lock_guard lock(mu_);
    if (auto it = by_window_.find(label); it != by_window_.end() && it->second == read) by_window_.erase(it);
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::stop_source> by_window_;
};

class ClipboardPlugin final : public Plugin {
 public:
  std::string name() const override { return "clipboard-manager"; }
  core::Status init(Application& app) override {
    app.router().add("plugin:clipboard-manager|read_text", [](const InvokeRequest&, const CallScopes&, ResponderPtr r) {
      // The owner of the clipboard may be another program: ask and answer later.
      gtk_clipboard_request_text(
          gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
          +[](GtkClipboard*, const gchar* text, gpointer data) {
            auto* responder = static_cast<ResponderPtr*>(data);
            if (text) (*responder)->resolve(std::string(text));
            else (*responder)->reject("the clipboard holds no text");
            delete responder;
          },
          new ResponderPtr(std::move(r)));
    });
    app.router().add("plugin:clipboard-manager|write_text", [](const InvokeRequest& req, const CallScopes&, ResponderPtr r) {
      auto text = arg<std::string>(req, "text", r);
      if (!text) return;
      GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
      gtk_clipboard_set_text(clipboard, text->data(), static_cast<gint>(text->size()));
      gtk_clipboard_store(clipboard);  // keep it after we exit, where a manager runs
      r->resolve(nullptr);
    });
    // Pictures that another program put on the clipboard never reach the
    // page's paste event, so the page asks for them here: the first of
    // `types` that the owner offers, its bytes in base64 when they are at most
    // `maxBytes`, otherwise only the size; null when none is offered, and
    // with `unlessText` also when the owner offers text, which a paste takes
    // as it is.
    app.router().add("plugin:clipboard-manager|read_image_bytes",
                     [&app, reads = reads_](const InvokeRequest& req, const CallScopes&, ResponderPtr r) {
      auto types = arg<std::vector<std::string>>(req, "types", r);
      if (!types) return;
      auto max_bytes = arg<std::uint64_t>(req, "maxBytes", r);
      if (!max_bytes) return;
      std::optional<bool> unless_text;
      if (!optional_arg(req, "unlessText", unless_text, r)) return;
      for (const auto& type : *types) {
        if (type.rfind("image/", 0) != 0) return r->reject("not a picture type: " + type);
      }
      GdkDisplay* display = gdk_display_get_default();
      // Elsewhere the only reader is GTK's, which takes whatever size the
      // owner sends: read nothing rather than that.
      if (!display || !GDK_IS_X11_DISPLAY(display)) return r->resolve(nullptr);
      // Another program may take its time (and a paste ends it, or its
      // deadline does): the read waits on a thread of its own, and a later
      // read for the same window ends the one before, whose answer the page
      // no longer wants.
      std::stop_source stop = reads->begin(req.window_label);
      app.spawn_apart([reads, label = req.window_label, stop, name = std::string(gdk_display_get_name(display)),
                       types = std::move(*types), limit = std::min(*max_bytes, kPictureCeiling),
                       unless_text = unless_text.value_or(false), r] {
        auto picture = read_x11_clipboard_picture(name, types, limit, unless_text, stop.get_token());
        reads->end(label, stop);
        if (!picture) return r->reject(picture.error().message);
        if (!*picture) return r->resolve(nullptr);
        r->resolve(picture_json(**picture));
      });
    });
    return {};
  }

 private:
  // Shared with the reads, which may still run as the process ends.
  std::shared_ptr<RunningReads> reads_ = std::make_shared<RunningReads>();
};

}  // namespace

std::unique_ptr<Plugin> clipboard_plugin() { return std::make_unique<ClipboardPlugin>(); }

}  // namespace framework
