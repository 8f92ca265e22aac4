#include "framework/gtk/web_collection.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "framework/application.hpp"
#include "framework/web_extension/collect_message.hpp"
#include "framework/web_extension_copy.hpp"
#include "framework/web_processes.hpp"
#include "framework/window.hpp"

namespace framework {

namespace {

using web_extension::kCollect;
using web_extension::kCollectAnswer;
using web_extension::kCollectRequest;

QuietCollection::Clock::time_point now() { return QuietCollection::Clock::now(); }

// Laying out this much text again takes a page on the order of 100 ms; a
// note of megabytes takes seconds.
constexpr guint32 kLongestTextForRelief = 64 * 1024;
// The main window's page holds its frames for tens of milliseconds once the
// caches go, and its next key waits on code compiled again, so they go at
// most this often; what its typing leaves there meanwhile goes at the next.
constexpr auto kMainReliefEvery = std::chrono::minutes(5);

// A cancel of ours is told apart before.
CollectionAnswer answer_of(const GError* error, GVariant* times) {
  if (!error) {
    return times && g_variant_is_of_type(times, G_VARIANT_TYPE(kCollectAnswer)) ? CollectionAnswer::kCollected
                                                                                 : CollectionAnswer::kNoFigures;
  }
  if (g_error_matches(error, WEBKIT_USER_MESSAGE_ERROR, WEBKIT_USER_MESSAGE_UNHANDLED_MESSAGE)) {
    // The extension is not loaded into that process: a directory it may
    // not map from, say, or a copy removed before the process started.
    return CollectionAnswer::kUnhandled;
  }
  // The engine withdraws the question in the words of a cancel when the
  // process ends before it answers: killed, say.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return CollectionAnswer::kProcessEnded;
  return CollectionAnswer::kFailed;
}

}  // namespace

WebCollection::WebCollection(Application& app, std::set<std::string, std::less<>> background)
    : app_(app),
      background_(std::move(background)),
      quiet_(std::chrono::milliseconds(2000), kMainReliefEvery),
      cancel_(g_cancellable_new()) {}

WebCollection::~WebCollection() {
  if (timer_) g_source_remove(timer_);
  g_cancellable_cancel(cancel_);
  g_object_unref(cancel_);
}

void WebCollection::load(WebKitWebContext* context, std::string_view identifier) {
  const auto dir = web_extension_directory(std::getenv("XDG_RUNTIME_DIR"), g_get_user_cache_dir(), identifier);
  auto placed = place_web_extension(dir, embedded_web_extension());
  if (!placed.ok()) {
    std::fprintf(stderr, "web process: closed windows' pages are freed only when the engine collects: %s\n",
                 placed.error().display().c_str());
    return;
  }
  webkit_web_context_set_web_extensions_directory(context, placed.value().c_str());
  loaded_ = true;
}

void WebCollection::window_closed() {
  if (!loaded_) return;
  ++closes_;
  quiet_.window_closed(now());
  arm();
}

void WebCollection::activity(const Window& w) {
  if (!loaded_ || !w.own_web_process()) {
    quiet_.activity(now());
    return;
  }
  quiet_.own_work(now());
  arm();
}

void WebCollection::arm() {
  const auto due = quiet_.due();
  if (!due) return;
  // The work in the main window sets one for minutes ahead; a close wants
  // its collection within seconds.
  if (timer_ && *due >= timer_due_) return;
  if (timer_) g_source_remove(timer_);
  timer_due_ = *due;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now()).count();
  timer_ = g_timeout_add(static_cast<guint>(std::max<long long>(wait, 1)), on_timer, this);
}

int WebCollection::on_timer(void* self) {
  auto* c = static_cast<WebCollection*>(self);
  c->timer_ = 0;
  if (const auto turn = c->quiet_.take(now()); turn != QuietCollection::Turn::kNone) c->request(turn);
  c->arm();  // used meanwhile, the quiet starts over; or work is left for a later turn
  return G_SOURCE_REMOVE;
}

// One question to one web process, through the view of `label`.
struct WebCollection::Asked {
  WebCollection* collection;
  std::string label;
  std::string process;
  int closes;
  bool own_turn;   // asked for the work in its own window, not for closes
  bool caches;     // asked to let go of the engine's caches too
  unsigned limit;  // the most text the page may lay out for that; 0: any
  GCancellable* cancel;  // the collection's, which outlives it only once cancelled

  ~Asked() { g_object_unref(cancel); }
};

void WebCollection::request(QuietCollection::Turn turn) {
  // A closed window's page may have lived in any of the processes, and each
  // one stalls only its own pages while it collects: ask each once. The
  // work in a window with a process of its own asks only that process:
  // the one the quick notes share would hold their next keys for nothing.
  const bool own_turn = turn == QuietCollection::Turn::kOwn;
  const auto windows = app_.windows();
  LiveViews live;
  for (const Window* w : windows) live.push_back(w->own_web_process());
  const int closes = own_turn ? 0 : closes_;
  if (!own_turn) closes_ = 0;
  for (const auto i : one_view_per_process(live)) {
    Window* w = windows[i];
    if (own_turn && !w->own_web_process()) continue;
    const std::string process(CollectionAsks::process_of(w->own_web_process(), w->label()));
    if (!w->web_view() || !asks_.asks(process)) continue;
    // What closed windows leave, and what the main window's page renders as
    // the user types, stays in the engine's caches, which no collection
    // frees: each process grew with them through a session. Letting them
    // go makes the engine lay out every page of the process again. The
    // quick notes and tiles take tens of milliseconds over that even with
    // a note of megabytes; a main window's page showing one in the split
    // view takes seconds, so its caches stay while it lays out that much,
    // and go at most once in a while.
    const bool own = w->own_web_process();
    const auto last = relieved_.find(process);
    const bool caches = !own || last == relieved_.end() || now() - last->second >= kMainReliefEvery;
    const guint32 limit = own ? kLongestTextForRelief : 0;
    auto* asked =
        new Asked{this, w->label(), process, closes, own_turn, caches, limit, G_CANCELLABLE(g_object_ref(cancel_))};
    webkit_web_view_send_message_to_page(w->web_view(),
                                         webkit_user_message_new(kCollect, g_variant_new(kCollectRequest, caches, limit)),
                                         cancel_, on_reply, asked);
  }
}

void WebCollection::on_reply(GObject* view, GAsyncResult* result, void* data) {
  std::unique_ptr<Asked> asked(static_cast<Asked*>(data));
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (g_cancellable_is_cancelled(asked->cancel)) {
    // The application is going, and the collection with it; the engine
    // speaks of a cancel also when a process ends, so only ours says so.
    if (error) g_error_free(error);
    if (reply) g_object_unref(reply);
    return;
  }
  auto* c = asked->collection;
  char cause[48] = "the work in its own window";
  if (!asked->own_turn) std::snprintf(cause, sizeof cause, "%d closed windows", asked->closes);
  const char* label = asked->label.c_str();
  GVariant* times = reply ? webkit_user_message_get_parameters(reply) : nullptr;
  const CollectionAnswer answer = answer_of(error, times);
  const bool again = c->asks_.answered(asked->process, answer);
  if (answer == CollectionAnswer::kCollected) {
    double collect_ms = 0, trim_ms = 0, trimmed_mib = 0;
    gboolean released = FALSE;
    guint32 text = 0;
    g_variant_get(times, kCollectAnswer, &collect_ms, &trim_ms, &trimmed_mib, &released, &text);
    char kept[96] = " (the engine's caches kept: it has no relief to ask for)";
    if (!asked->caches) {
      std::snprintf(kept, sizeof kept, " (the engine's caches kept: they went less than %d minutes ago)",
                    static_cast<int>(kMainReliefEvery.count()));
    } else if (asked->limit && text > asked->limit) {
      std::snprintf(kept, sizeof kept, " (the engine's caches kept: the page lays out %u characters)", text);
    }
    if (released) {
      const auto at = now();
      c->relieved_[asked->process] = at;
      if (!asked->process.empty()) c->quiet_.own_relieved(at);
    }
    std::fprintf(stderr,
                 "web process: collected after %s in %.1f ms, then gave %.1f MiB back in %.1f ms, "
                 "asked through window %s%s\n",
                 cause, collect_ms, trimmed_mib, trim_ms, label,
                 released ? " and let go of the engine's caches too" : kept);
  } else {
    const char* why = answer == CollectionAnswer::kProcessEnded ? "the process ended before it answered"
                      : error                                   ? error->message
                                                                : "an answer without its figures";
    const char* next = !again ? "that process is not asked again"
                       : asked->own_turn ? "asked again at its next turn"
                                         : "asked again after the next close";
    std::fprintf(stderr, "web process: no collection after %s, asked through window %s: %s; %s\n", cause, label,
                 why, next);
  }
  std::fflush(stderr);
  if (error) g_error_free(error);
  if (reply) g_object_unref(reply);
}

}  // namespace framework
