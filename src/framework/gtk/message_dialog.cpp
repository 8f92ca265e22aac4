#include "framework/message_dialog.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <vector>

#include "framework/window.hpp"

namespace framework {

namespace {

struct Answer {
  std::function<void(bool)> done;
  bool ok = false;
  GtkWindow* over = nullptr;  // cleared if the window goes first
};

// Set on a question the application answers for the user.
constexpr const char* kUnattended = "qp-answered-unattended";

// The page questions open now, with the answer each gives unattended.
struct OpenQuestion {
  GtkWidget* dialog;
  bool ok;
};
std::vector<OpenQuestion>& open_questions() {
  static std::vector<OpenQuestion> questions;
  return questions;
}

GtkMessageType message_type(MessageDialog::Kind kind) {
  switch (kind) {
    case MessageDialog::Warning: return GTK_MESSAGE_WARNING;
    case MessageDialog::Error: return GTK_MESSAGE_ERROR;
    case MessageDialog::Question: return GTK_MESSAGE_QUESTION;
    default: return GTK_MESSAGE_INFO;
  }
}

}  // namespace

void show_message_dialog(Window* parent, const MessageDialog& d, std::function<void(bool ok)> done) {
  GtkWindow* over = parent ? parent->gtk_window() : nullptr;
  GtkWidget* dialog = gtk_message_dialog_new(over, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             message_type(d.kind), d.cancel ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK,
                                             "%s", d.message.c_str());
  if (!d.detail.empty()) gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", d.detail.c_str());
  // The texts may name a file or an error worth searching for: they can be
  // selected and copied.
  GList* labels =
      gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
  for (GList* l = labels; l; l = l->next) {
    if (GTK_IS_LABEL(l->data)) gtk_label_set_selectable(GTK_LABEL(l->data), TRUE);
  }
  g_list_free(labels);
  if (!d.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), d.title.c_str());
  const gint keep = !d.cancel || d.keep_ok ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL;
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), keep);
  if (GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), keep)) gtk_widget_grab_focus(button);
  gtk_window_set_position(GTK_WINDOW(dialog), over ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);

  auto* answer = new Answer{std::move(done), false, over};
  if (over) g_object_add_weak_pointer(G_OBJECT(over), reinterpret_cast<gpointer*>(&answer->over));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
                     auto* a = static_cast<Answer*>(data);
                     a->ok = response == GTK_RESPONSE_OK;
                     // The user's next keys go where they typed before: a
                     // window manager may hand the keyboard to another window
                     // once the box goes (it passes over windows left out of
                     // the taskbar, as notepads and tiles are), whose note
                     // would take them. Asked once the box is gone: while it
                     // is there, the window manager gives it the keyboard.
                     const bool user = !g_object_get_data(G_OBJECT(self), kUnattended);
                     GtkWindow* back = user && a->over && gtk_widget_is_visible(GTK_WIDGET(a->over)) ? a->over : nullptr;
                     if (back) g_object_ref(back);
                     gtk_widget_destroy(GTK_WIDGET(self));
                     if (back) {
                       gtk_window_present(back);
                       g_object_unref(back);
                     }
                   }),
                   answer);
  // Answered here, so a dialog destroyed with its parent still answers once.
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* a = static_cast<Answer*>(data);
                     if (a->over) g_object_remove_weak_pointer(G_OBJECT(a->over), reinterpret_cast<gpointer*>(&a->over));
                     if (a->done) a->done(a->ok);
                     delete a;
                   }),
                   answer);
  if (over && d.unattended_answer) {
    open_questions().push_back({dialog, *d.unattended_answer});
    g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget* self, gpointer) {
                       std::erase_if(open_questions(), [self](const OpenQuestion& q) { return q.dialog == self; });
                     }),
                     nullptr);
  }
  gtk_window_present(GTK_WINDOW(dialog));
}

int answer_page_questions() {
  // Answering destroys the dialog, which takes it off the list.
  const std::vector<OpenQuestion> questions = open_questions();
  for (const OpenQuestion& q : questions) {
    const auto& still = open_questions();
    if (std::none_of(still.begin(), still.end(), [&q](const OpenQuestion& o) { return o.dialog == q.dialog; })) continue;
    g_object_set_data(G_OBJECT(q.dialog), kUnattended, GINT_TO_POINTER(1));
    gtk_dialog_response(GTK_DIALOG(q.dialog), q.ok ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
  }
  return static_cast<int>(questions.size());
}

bool run_message_dialog(Window* parent, const MessageDialog& d) {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  bool answer = false;
  show_message_dialog(parent, d, [&answer, loop](bool ok) {
    answer = ok;
    g_main_loop_quit(loop);
  });
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  return answer;
}

}  // namespace framework
