// Notepad and tile windows, and the pool of standby notepads.

#include <cstdio>

#include "desktop/labels.hpp"
#include "desktop/pool.hpp"
#include "desktop/runtime_state.hpp"
#include "desktop/windows.hpp"

namespace desktop {

namespace {

WindowSpec surface_spec(Host& host, std::string url, std::string_view title,
                        const std::optional<WindowBounds>& bounds) {
  const SurfaceSpecs size = saved_surface_specs(host);
  WindowSpec spec;
  spec.url = std::move(url);
  spec.title = title;
  spec.width = size.width;
  spec.height = size.height;
  spec.min_width = size.min_width;
  spec.min_height = size.min_height;
  spec.bounds = bounds;
  spec.decorations = false;
  spec.always_on_top = true;
  spec.shadow = false;
  spec.skip_taskbar = true;
  return spec;
}

// A standby window from the pool, retitled, sized, shown and activated;
// nothing when the pool has none whose window still exists.
std::optional<std::string> hand_out_standby(Host& host, const std::optional<WindowBounds>& bounds) {
  auto pool = host.state().get<NotepadPool>();
  if (!pool) return std::nullopt;
  auto label = pool->take();
  if (!label || !host.has_window(*label)) return std::nullopt;

  const std::string title(locales::notepad_title(configured_locale()));
  const SurfaceSpecs size = saved_surface_specs(host);
  // Each step is worth trying even when one before it failed: a pad that
  // shows in the wrong size still takes the user's note.
  (void)host.set_title(*label, title);
  (void)host.set_logical_inner_size(*label, size.width, size.height);
  (void)apply_window_bounds(host, *label, bounds);
  (void)host.show(*label);
  (void)host.focus(*label);
  // Its page may still be answering the close that pooled it (it does so
  // once it is back in the pool, which a busy page does late): a close of
  // this new quick note would otherwise be taken for that one and dropped.
  if (auto runtime = host.state().get<RuntimeState>()) runtime->end_surface_close(*label);
  host.emit("notepad:activate", *label);
  // Every page a web process builds makes it lay out every other page it
  // holds again: with a note of a few megabytes in an open quick note that
  // holds every pad and tile for seconds, just as this pad paints.
  // A closed pad comes back to the pool, so a standby is built only when
  // none is left for the next quick note.
  if (pool->empty()) schedule_notepad_replenish(host, kHandOutReplenishDelay);
  clear_hidden_window_state(host);
  return label;
}

}  // namespace

core::Result<std::string> open_notepad_window_now(Host& host, const std::optional<std::string>& note_id,
                                                  const std::optional<WindowBounds>& bounds) {
  std::string label, url;
  if (note_id) {
    label = notepad_label_for_note(*note_id);
    url = notepad_url_for_note(*note_id);
  } else {
    if (auto standby = hand_out_standby(host, bounds)) return *standby;
    label = new_notepad_label();
    url = kEmptyNotepadUrl;
  }
  const WindowSpec spec = surface_spec(host, std::move(url), locales::notepad_title(configured_locale()), bounds);
  return open_or_focus_window(host, label, spec);
}

core::Result<std::string> open_tile_window_now(Host& host, const std::string& note_id,
                                               const std::optional<WindowBounds>& bounds) {
  const WindowSpec spec =
      surface_spec(host, tile_url_for_note(note_id), locales::tile_title(configured_locale()), bounds);
  return open_or_focus_window(host, tile_label_for_note(note_id), spec);
}

core::Result<bool> toggle_tile_window_now(Host& host, const std::string& note_id,
                                          const std::optional<WindowBounds>& bounds) {
  const std::string label = tile_label_for_note(note_id);
  if (host.has_window(label)) {
    // Closed as the window manager would: the page saves first, the size
    // is saved and "tile-window-closed" follows once the window is gone.
    QP_TRY(host.request_close(label));
    return false;
  }
  QP_TRY(open_tile_window_now(host, note_id, bounds));
  return true;
}

core::Status open_note_in_editor(Host& host, const std::string& note_id) {
  QP_TRY(show_main_window(host));
  // A main window built just now has no page listening yet; the note is
  // opened as soon as it does.
  host.when_listening(std::string(kMainLabel), "open-note", [&host, note_id] { host.emit("open-note", note_id); });
  return {};
}

void schedule_notepad_replenish(Host& host, std::chrono::milliseconds delay) {
  host.post_after(delay, [&host] { replenish_notepad_pool(host); });
}

void replenish_notepad_pool(Host& host) {
  auto pool = host.state().get<NotepadPool>();
  if (!pool) {
    std::fprintf(stderr, "failed to replenish notepad pool: noPool: notepad pool not initialized\n");
    return;
  }
  if (pool->full()) return;

  framework::WindowConfig c;
  c.label = new_notepad_label();
  c.url = kStandbyNotepadUrl;
  c.title = locales::notepad_title(configured_locale());
  c.width = c.height = static_cast<int>(SurfaceSpecs::kDefaultSize);
  c.min_width = c.min_height = static_cast<int>(SurfaceSpecs::kMinimumSize);
  c.resizable = true;
  c.visible = false;
  c.focus = false;
  c.transparent = true;
  c.decorations = false;
  c.always_on_top = true;
  c.skip_taskbar = true;
  if (auto built = host.build_window(c); !built.ok()) {
    std::fprintf(stderr, "failed to replenish notepad pool: %s\n", built.error().display().c_str());
    return;
  }
  // Handed out before its page listens, the window would stay an empty
  // hidden standby page; it joins the pool once the page is ready, and
  // paints once unseen, so that handing it out costs no first paint. A
  // surplus one goes without a close request, which would remember its
  // never-shown size as the user's.
  const std::string label = c.label;
  host.when_listening(label, "notepad:activate", [&host, pool, label] {
    if (!pool->put(label)) return host.destroy_window(label);
    host.paint_unseen(label);
  });
}

core::Status recycle_notepad_window(Host& host, const std::string& label) {
  if (!is_notepad_label(label)) {
    return core::AppError("invalidPayload", "only notepad windows are recycled, not \"" + label + "\"");
  }
  if (!host.has_window(label)) return {};
  save_surface_size(host, label);
  QP_TRY(host.hide(label));
  auto pool = host.state().get<NotepadPool>();
  if (pool && pool->put(label)) {
    // A closed quick note mostly goes back to the pool now rather than
    // ending its window: what its page showed is freed by the same quiet
    // time collection a closed window's page gets.
    host.page_let_go(label);
    return {};
  }
  // Its page has run its close already: asking it again would go round.
  host.destroy_window(label);
  return {};
}

}  // namespace desktop
