#include "desktop/windows.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <filesystem>
#include <system_error>

#include "desktop/labels.hpp"
#include "desktop/pool.hpp"
#include "desktop/runtime_state.hpp"
#include "framework/application.hpp"
#include "services/notes/note_store.hpp"

namespace desktop {

using services::notes::AppConfig;

core::Result<AppConfig> load_config() {
  QP_TRY_ASSIGN(auto store, services::notes::default_store());
  return store.load_config();
}

core::Result<AppConfig> load_config_naming_file() {
  QP_TRY_ASSIGN(auto store, services::notes::default_store());
  auto config = store.load_config();
  if (config.ok()) return config;
  std::error_code ec;
  auto path = std::filesystem::absolute(store.config_path(), ec);
  if (ec) path = store.config_path();
  auto error = config.error();
  error.message = path.string() + ": " + error.message;
  return error;
}

locales::Locale configured_locale() {
  auto config = load_config();
  return config.ok() ? locales::Locale::from_tag(config->locale) : locales::Locale{};
}

core::Status apply_window_bounds(Host& host, const std::string& label, const std::optional<WindowBounds>& bounds) {
  if (!bounds) return {};
  QP_TRY(host.set_outer_position(label, bounds->x, bounds->y));
  if (bounds->width == 0 || bounds->height == 0) return {};
  return host.set_inner_size(label, {bounds->width, bounds->height});
}

SurfaceSpecs saved_surface_specs(Host& host) {
  SurfaceSpecs specs;
  auto config = load_config();
  if (!config.ok() || !config->remember_surface_size) return specs;

  std::optional<std::pair<double, double>> found;
  for (const std::string& label : host.window_labels()) {
    if (!is_surface_label(label)) continue;
    auto visible = host.is_visible(label);
    if (!visible.ok() || !*visible) continue;
    auto size = host.inner_size(label);
    if (!size.ok()) {
      // A window that cannot say its size makes the live search unreliable.
      found.reset();
      break;
    }
    auto scale = host.scale_factor(label);
    const double s = scale.ok() && *scale > 0 ? *scale : 1.0;
    const double width = size->width / s, height = size->height / s;
    if (!(width > 0) || !(height > 0)) continue;
    auto focused = host.is_focused(label);
    if (focused.ok() && *focused) {
      found = {width, height};
      break;
    }
    if (!found) found = {width, height};
  }
  if (found) {
    specs.width = std::max(found->first, SurfaceSpecs::kMinimumSize);
    specs.height = std::max(found->second, SurfaceSpecs::kMinimumSize);
  } else if (config->surface_width && config->surface_height) {
    specs.width = std::max<double>(*config->surface_width, SurfaceSpecs::kMinimumSize);
    specs.height = std::max<double>(*config->surface_height, SurfaceSpecs::kMinimumSize);
  }
  return specs;
}

void save_surface_size(Host& host, const std::string& label) {
  auto store = services::notes::default_store();
  if (!store.ok()) return;
  auto config = store->load_config();
  if (!config.ok() || !config->remember_surface_size) return;
  auto size = host.inner_size(label);
  if (!size.ok()) return;
  auto scale = host.scale_factor(label);
  const double s = scale.ok() && *scale > 0 ? *scale : 1.0;
  const std::uint32_t width = remembered_dimension(size->width, s);
  const std::uint32_t height = remembered_dimension(size->height, s);
  if (width == 0 || height == 0) return;
  if (config->surface_width == width && config->surface_height == height) return;
  config->surface_width = width;
  config->surface_height = height;
  (void)store->save_config(std::move(config).value());
}

namespace {

int whole_pixels(double logical) {
  if (!(logical > 1)) return 1;
  return logical >= 32767 ? 32767 : static_cast<int>(std::lround(logical));
}

framework::WindowConfig window_config(const std::string& label, const WindowSpec& spec) {
  framework::WindowConfig c;
  c.label = label;
  c.url = spec.url;
  c.title = spec.title;
  c.width = whole_pixels(spec.width);
  c.height = whole_pixels(spec.height);
  c.min_width = whole_pixels(spec.min_width);
  c.min_height = whole_pixels(spec.min_height);
  c.resizable = true;
  c.visible = false;
  c.transparent = is_app_window_label(label);
  c.decorations = spec.decorations;
  c.always_on_top = spec.always_on_top;
  c.shadow = spec.shadow;
  c.skip_taskbar = spec.skip_taskbar;
  return c;
}

core::Status bring_forward(Host& host, const std::string& label) {
  QP_TRY(host.unminimize(label));
  QP_TRY(host.show(label));
  return host.focus(label);
}

}  // namespace

core::Result<std::string> open_or_focus_window(Host& host, const std::string& label, const WindowSpec& spec) {
  clear_hidden_window_state(host);
  if (host.has_window(label)) {
    QP_TRY(host.set_title(label, spec.title));
    QP_TRY(apply_window_bounds(host, label, spec.bounds));
    QP_TRY(host.set_shadow(label, spec.shadow));
    QP_TRY(bring_forward(host, label));
    return label;
  }
  QP_TRY(host.build_window(window_config(label, spec)));
  QP_TRY(apply_window_bounds(host, label, spec.bounds));
  return label;
}

core::Status show_main_window(Host& host) {
  clear_hidden_window_state(host);
  const std::string title(locales::product_name(configured_locale()));
  const std::string main(kMainLabel);
  if (host.has_window(main)) {
    QP_TRY(host.set_title(main, title));
    return bring_forward(host, main);
  }
  // Rebuilt as it is declared at start: frameless, its page draws the frame.
  WindowSpec spec;
  spec.url = kMainUrl;
  spec.title = title;
  spec.width = 1180;
  spec.height = 760;
  spec.min_width = 900;
  spec.min_height = 620;
  spec.decorations = false;
  QP_TRY(open_or_focus_window(host, main, spec));
  if (!host.has_window(main)) return {};
  return bring_forward(host, main);
}

namespace {

bool timed_out(const core::AppError& error) { return error.code == "saveRoundTimedOut"; }

std::string detail(const core::AppError& error, const char* key) {
  auto it = error.details.find(key);
  return it == error.details.end() ? std::string() : it->second;
}

const char* round_goal(RoundFor goal) {
  switch (goal) {
    case RoundFor::Quit: return "quit";
    case RoundFor::ClosingHidden: return "closeHidden";
    case RoundFor::ClosingWindow: return "closeWindow";
  }
  return "quit";
}

// The window whose page could not save comes forward, and its page says
// what did not happen and why; a hidden one would leave the user no way to
// the text.
void show_failing_window(Host& host, const core::AppError& error, RoundFor goal) {
  const std::string label = detail(error, "windowLabel");
  if (label.empty() || !host.has_window(label)) return;
  (void)bring_forward(host, label);
  host.emit_to(label, kSaveRoundFailedEvent, error.with_detail("round", round_goal(goal)).to_json());
}

void log_timed_out(const std::string& what, const core::AppError& error) {
  std::fprintf(stderr, "%s (request %s): no answer in time from %s, going on: %s\n", what.c_str(),
               detail(error, "requestId").c_str(), detail(error, "pendingLabels").c_str(), error.display().c_str());
}

}  // namespace

void after_save_round(Host& host, std::string round, RoundFor goal, std::function<void(bool answered)> go_on,
                      std::function<void()> failed) {
  host.run_save_round([&host, round = std::move(round), goal, go_on = std::move(go_on),
                       failed = std::move(failed)](core::Status saved) {
    if (saved.ok()) return go_on(true);
    const core::AppError& error = saved.error();
    if (timed_out(error)) {
      log_timed_out("save round \"" + round + "\"", error);
      return go_on(false);
    }
    std::fprintf(stderr, "save round \"%s\" (request %s): cancelled, window %s could not save: %s\n", round.c_str(),
                 detail(error, "requestId").c_str(), detail(error, "windowLabel").c_str(), error.display().c_str());
    if (failed) failed();
    show_failing_window(host, error, goal);
  });
}

void end_on_signal(Host& host, int signal) {
  auto runtime = host.state().get<RuntimeState>();
  const std::string name = sigabbrev_np(signal) ? std::string("SIG") + sigabbrev_np(signal) : std::to_string(signal);
  // Nothing of a start that failed holds text: the box that tells of it
  // is all there is, and ending goes by its status.
  if (runtime && runtime->start_failed.load()) {
    std::fprintf(stderr, "%s while the start failure is shown: ending now\n", name.c_str());
    host.exit(framework::kSetupFailedStatus);
    return;
  }
  if (runtime && runtime->signal_round.exchange(true)) {
    std::fprintf(stderr, "%s during the save round: ending now\n", name.c_str());
    host.exit(128 + signal);
    return;
  }
  after_save_round(
      host, name, RoundFor::Quit,
      [&host, runtime, signal, name](bool answered) {
        if (runtime) runtime->quitting.exchange(true);
        if (!answered) std::fprintf(stderr, "%s: ending with %d, not every page saved\n", name.c_str(), 128 + signal);
        host.exit(answered ? 0 : 128 + signal);
      },
      [runtime] {
        if (runtime) runtime->signal_round.store(false);
      });
}

void bring_back_windows(Host& host, const std::vector<std::string>& labels) {
  std::optional<std::string> focus;
  for (const auto& label : labels) {
    if (!host.has_window(label)) continue;
    (void)host.unminimize(label);
    (void)host.show(label);
    if (!focus || label == kMainLabel) focus = label;
  }
  if (focus && host.has_window(*focus)) (void)host.focus(*focus);
}

void close_surface_now(Host& host, const std::string& label) {
  save_surface_size(host, label);
  host.destroy_window(label);
}

void clear_hidden_window_state(Host& host) {
  auto runtime = host.state().get<RuntimeState>();
  if (!runtime) return;
  auto labels = runtime->take_hidden_window_labels();
  if (!labels) return;
  // Hidden pads may hold edits not saved yet: every page saves first, and
  // a page that cannot keeps every window of the set within reach.
  auto hidden = std::make_shared<std::vector<std::string>>(std::move(*labels));
  after_save_round(
      host, "hidden windows", RoundFor::ClosingHidden,
      [&host, hidden](bool) {
        for (const std::string& label : *hidden) {
          if (is_surface_label(label) && host.has_window(label)) close_surface_now(host, label);
        }
      },
      [&host, hidden] { bring_back_windows(host, *hidden); });
}

namespace {

void close_main_window(Host& host, bool& prevent_close) {
  auto runtime = host.state().get<RuntimeState>();
  if (runtime && runtime->quitting.load()) return;
  auto config = load_config();
  const bool close_to_tray = !config.ok() || config->close_to_tray;
  prevent_close = true;
  if (close_to_tray) {
    if (auto hidden = host.hide(std::string(kMainLabel)); !hidden.ok()) {
      std::fprintf(stderr, "failed to hide main window to tray: %s\n", hidden.error().message.c_str());
    }
    return;
  }
  // Pages store their pending edits first; the application then ends
  // through its loop, which lets this window's own close through.
  after_save_round(host, "main close", RoundFor::Quit, [&host, runtime](bool) {
    if (runtime) runtime->quitting.exchange(true);
    host.exit(0);
  });
}

bool pooled(Host& host, const std::string& label) {
  auto pool = host.state().get<NotepadPool>();
  if (!pool) return false;
  const auto labels = pool->labels();
  return std::find(labels.begin(), labels.end(), label) != labels.end();
}

// The page closes its own window (or hands it back to the pool) once it
// has saved, as its close button does; the window stays when it cannot
// save, and goes when the page never answers.
void hand_close_to_page(Host& host, const std::string& label) {
  auto runtime = host.state().get<RuntimeState>();
  auto begun = runtime ? runtime->begin_surface_close(label) : std::optional<std::uint64_t>{0};
  if (!begun) return;  // the page is on it already
  host.run_window_round(label, kSurfaceCloseEvent, [&host, runtime, label, ticket = *begun](core::Status done) {
    // Handed out of the pool meanwhile, the window is a new quick note
    // that this close is no longer about.
    const bool still_ours = !runtime || runtime->end_surface_close(label, ticket);
    if (done.ok()) {
      // The round also ends when the page stops listening without an
      // answer: its process was lost and the page loaded again, and nothing
      // of the old page will close the window the user closed.
      if (still_ours && host.has_window(label) && !pooled(host, label)) close_surface_now(host, label);
      return;
    }
    const core::AppError& error = done.error();
    if (timed_out(error)) {
      log_timed_out("close of " + label, error);
      // A page can pool its window and then stop before it answers: the
      // window may be on the screen again by now, the user's new quick note.
      if (still_ours && host.has_window(label)) close_surface_now(host, label);
      return;
    }
    std::fprintf(stderr, "close of %s (request %s): cancelled, the page could not save: %s\n", label.c_str(),
                 detail(error, "requestId").c_str(), error.display().c_str());
    show_failing_window(host, error, RoundFor::ClosingWindow);
  });
}

}  // namespace

void handle_window_event(Host& host, const std::string& label, WindowEventKind kind, bool& prevent) {
  if (kind == WindowEventKind::PageShowRequested) {
    // A pad that was opened just before the user hid everything reveals
    // itself late: it joins what was hidden and comes back with the rest.
    auto runtime = host.state().get<RuntimeState>();
    prevent = runtime && runtime->hold_hidden_window(label);
    return;
  }
  if (kind == WindowEventKind::CloseRequested || kind == WindowEventKind::PageCloseRequested) {
    if (label == kMainLabel) return close_main_window(host, prevent);
    if (!is_surface_label(label) || !host.has_window(label)) return;
    if (kind == WindowEventKind::CloseRequested && host.page_listens(label, kSurfaceCloseEvent)) {
      prevent = true;
      return hand_close_to_page(host, label);
    }
    save_surface_size(host, label);
    return;
  }
  if (kind == WindowEventKind::Destroyed && is_tile_label(label)) {
    host.emit("tile-window-closed", label.substr(kTilePrefix.size()));
  }
}

}  // namespace desktop
