// File dialogs and message boxes. They answer when the user is done, so a
// call waits without blocking the main loop.

#include <gtk/gtk.h>

#include "framework/message_dialog.hpp"
#include "framework/plugins.hpp"
#include "framework/plugins/args.hpp"
#include "framework/window.hpp"

namespace framework {

namespace {

using json = nlohmann::ordered_json;

// "md" matches "*.md" and "*.MD" alike.
std::string any_case_glob(const std::string& ext) {
  // Letters become a set of both cases and other characters stay as they are: "mp4" gives
  // "*.[mM][pP]4". An extension of "*" gives "*.*", which matches only names that contain a dot.
  // The conversion is ASCII only, so the bytes of other UTF-8 letters pass through unchanged.
  std::string out = "*.";
  for (char c : ext) {
    if (g_ascii_isalpha(c)) {
      out += '[';
      out += g_ascii_tolower(c);
      out += g_ascii_toupper(c);
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

void add_filters(GtkFileChooser* chooser, const nlohmann::json& filters) {
  // The filters come straight from the page. Anything that is not a list is ignored, as is an
  // entry that is not an object, so a malformed filter never stops the dialog from opening.
  if (!filters.is_array()) return;
  for (const auto& f : filters) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    // Runs with the dialog made: nothing here may throw.
    const auto name = f.find("name");
    gtk_file_filter_set_name(filter, name != f.end() && name->is_string() ? name->get_ref<const std::string&>().c_str() : "");
    const auto extensions = f.find("extensions");
    if (extensions != f.end()) {
      // Iterating over a JSON value that is not a container visits the value itself once, so a
      // plain "md" works like ["md"]. Items that are not strings are skipped.
      for (const auto& ext : *extensions) {
        if (ext.is_string()) gtk_file_filter_add_pattern(filter, any_case_glob(ext.get<std::string>()).c_str());
      }
    }
    // A new filter carries a floating reference, which the chooser takes over here, so nothing has
    // to be released.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

void apply_default_path(GtkFileChooser* chooser, const std::string& path, bool saving) {
  if (path.empty()) return;
  // An existing directory is opened as such. This has to come before the split below, which would
  // take its last component for a file name.
  if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  gchar* dir = g_path_get_dirname(path.c_str());
  gchar* base = g_path_get_basename(path.c_str());
  // Saving to "/home/u/a.txt" opens "/home/u" with "a.txt" filled in. For a relative "a.txt" the
  // directory part is ".", which is not applied: saving still suggests the name, while opening
  // ignores the path.
  if (g_path_is_absolute(path.c_str())) gtk_file_chooser_set_current_folder(chooser, dir);
  if (saving) gtk_file_chooser_set_current_name(chooser, base);
  else if (g_path_is_absolute(path.c_str())) gtk_file_chooser_set_filename(chooser, path.c_str());
  g_free(dir);
  g_free(base);
}

// What a file dialog needs once the user answers. open_dialog allocates it and on_file_response
// deletes it, so it lives exactly as long as the dialog is open.
struct Pending {
  Application* app;
  ResponderPtr responder;
  bool multiple = false;
  bool directory = false;
  bool recursive = false;
};

// Ends the call that open_dialog began. A choice resolves with a list if several were allowed,
// even when one was picked, and otherwise with a single path; any other response resolves with
// null, so cancelling is not an error.
void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  json answer = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    json paths = json::array();
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f; f = f->next) {
      auto* path = static_cast<gchar*>(f->data);
      // What the user picked, the page may show.
      if (p->directory) p->app->asset_scope().allow_directory(path, p->recursive);
      else p->app->asset_scope().allow_file(path);
      paths.push_back(path);
      // The caller owns each name as well as the list. push_back has copied the text by now, so
      // the name can go; the list nodes are freed after the loop.
      g_free(path);
    }
    g_slist_free(files);
    if (p->multiple) answer = paths;
    else if (!paths.empty()) answer = paths[0];
  }
  p->responder->resolve(answer);
  delete p;
  // Releases the reference from gtk_file_chooser_native_new. GTK does not own a native dialog as
  // it does a toplevel widget, so it would otherwise stay allocated.
  g_object_unref(dialog);
}

// A call whose window is gone gets null, which GTK accepts as a dialog without a parent.
GtkWindow* parent_of(Application& app, const InvokeRequest& r) {
  Window* w = app.get_window(r.window_label);
  return w ? w->gtk_window() : nullptr;
}

void open_dialog(Application& app, const InvokeRequest& r, ResponderPtr resp, bool saving) {
  // The page may wrap its settings in "options" or pass them directly as the arguments.
  const nlohmann::json options = r.args.is_object() && r.args.contains("options") ? r.args["options"] : r.args;
  if (!options.is_object()) return resp->reject(invalid_args(r, "options", "expected an object"));
  // Read first: a member of the wrong type throws, and nothing may be left
  // allocated when it does.
  const bool multiple = !saving && options.value("multiple", false);
  // When saving, neither this member nor "multiple" is read at all, so a wrong type there goes
  // unnoticed.
  const bool directory = !saving && options.value("directory", false);
  const bool recursive = options.value("recursive", false);
  const std::string title = options.value("title", std::string());
  const nlohmann::json filters = options.value("filters", nlohmann::json::array());
  const std::string default_path = options.value("defaultPath", std::string());
  // From here on `p` holds the responder and on_file_response is what answers the call.
  auto* p = new Pending{&app, std::move(resp), multiple, directory, recursive};
  const GtkFileChooserAction action = saving ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : p->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                     : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.empty() ? nullptr : title.c_str(), parent_of(app, r), action, nullptr, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, p->multiple);
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!p->directory) add_filters(chooser, filters);
  apply_default_path(chooser, default_path, saving);
  // Left to itself a folder chooser opens on recent files, where no folder
  // can be picked and a typed path leads nowhere.
  if (p->directory && default_path.empty()) gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Connected before the dialog is shown, so no response can arrive unheard. This handler also
  // frees `p` and the dialog.
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), p);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void message_dialog(Application& app, const InvokeRequest& r, ResponderPtr resp) {
  auto message = arg<std::string>(r, "message", resp);
  if (!message) return;
  std::optional<std::string> title, kind;
  if (!optional_arg(r, "title", title, resp) || !optional_arg(r, "kind", kind, resp)) return;
  // With "keep" the box asks, with OK and Cancel, and names the answer that
  // loses nothing: that one is the default and focused, and the page runs on
  // while the question is open.
  std::optional<std::string> keep;
  if (!optional_arg(r, "keep", keep, resp)) return;
  if (keep && *keep != "ok" && *keep != "cancel")
    return resp->reject(invalid_args(r, "keep", "expected \"ok\" or \"cancel\""));
  // A title from the page wins, even an empty one. Without one a question takes the application's
  // dialog title, and a plain message gets none.
  MessageDialog dialog{title ? *title : keep ? app.dialog_title() : "", *message};
  // The page's kind goes before the question look, so a "warning" with "keep" remains a warning.
  // An unknown kind is not rejected: it counts as none given.
  if (kind == "warning") dialog.kind = MessageDialog::Warning;
  else if (kind == "error") dialog.kind = MessageDialog::Error;
  else if (keep) dialog.kind = MessageDialog::Question;
  dialog.cancel = keep.has_value();
  dialog.keep_ok = keep == "ok";
  // Only a question has an answer for when nobody responds, and it is the one that `keep` names:
  // true for "ok", false for "cancel".
  if (keep) dialog.unattended_answer = dialog.keep_ok;
  show_message_dialog(app.get_window(r.window_label), dialog,
                      [resp = std::move(resp)](bool ok) { resp->resolve(ok ? "Ok" : "Cancel"); });
}

// Registers the three dialog commands. "open" and "save" share open_dialog and differ only in its
// last argument. The handlers keep a reference to the application, which must outlive them.
class DialogPlugin final : public Plugin {
 public:
  std::string name() const override { return "dialog"; }
  core::Status init(Application& app) override {
    app.router().add("plugin:dialog|open", [&app](const InvokeRequest& r, const CallScopes&, ResponderPtr resp) {
      open_dialog(app, r, std::move(resp), false);
    });
    app.router().add("plugin:dialog|save", [&app](const InvokeRequest& r, const CallScopes&, ResponderPtr resp) {
      open_dialog(app, r, std::move(resp), true);
    });
    app.router().add("plugin:dialog|message", [&app](const InvokeRequest& r, const CallScopes&, ResponderPtr resp) {
      message_dialog(app, r, std::move(resp));
    });

    return {};
  }
};

}  // namespace

std::unique_ptr<Plugin> dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace framework
