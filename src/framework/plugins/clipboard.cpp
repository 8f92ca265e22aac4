#include <gtk/gtk.h>

#include "framework/plugins.hpp"
#include "framework/plugins/args.hpp"

namespace framework {

namespace {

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
    return {};
  }
};

}  // namespace

std::unique_ptr<Plugin> clipboard_plugin() { return std::make_unique<ClipboardPlugin>(); }

}  // namespace framework
