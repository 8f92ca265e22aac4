#include "desktop/shortcut_actions.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "desktop/labels.hpp"
#include "desktop/runtime_state.hpp"
#include "desktop/windows.hpp"

namespace desktop {

void handle_hotkey(Host& host, const framework::Accelerator& accelerator, bool pressed) {
  if (!pressed) return;
  auto state = host.state().get<RuntimeState>();
  if (state && state->shortcut_action(accelerator) == ShortcutAction::ToggleVisibility) {
    host.post_to_main([&host] { toggle_visibility(host); });
  } else {
    host.post_to_main([&host] { quick_note_action(host); });
  }
}

WindowBounds notepad_bounds_at_pointer(const framework::PointerPlace& p, const SurfaceSpecs& specs) {
  const auto width = static_cast<std::int32_t>(std::lround(specs.width * p.scale));
  const auto height = static_cast<std::int32_t>(std::lround(specs.height * p.scale));
  const std::int32_t x = std::max(p.area_x, std::min(p.x, p.area_x + p.area_width - width));
  const std::int32_t y = std::max(p.area_y, std::min(p.y, p.area_y + p.area_height - height));
  return {x, y, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

void quick_note_action(Host& host) {
  std::optional<WindowBounds> bounds;
  auto config = load_config();
  if (config.ok() && config->open_at_cursor) {
    if (auto pointer = host.pointer_place()) bounds = notepad_bounds_at_pointer(*pointer, saved_surface_specs(host));
  }
  if (auto opened = open_notepad_window_now(host, std::nullopt, bounds); !opened.ok()) {
    std::fprintf(stderr, "failed to open notepad from global shortcut: %s\n", opened.error().display().c_str());
  }
}

void toggle_visibility(Host& host) {
  auto state = host.state().get<RuntimeState>();
  if (!state) return;
  if (auto labels = state->take_hidden_window_labels()) return bring_back_windows(host, *labels);
  std::vector<std::string> hidden;
  for (const auto& label : host.window_labels()) {
    auto visible = host.is_visible(label);
    if (!visible.ok() || !*visible) continue;  // standby notepads and hidden windows stay out
    hidden.push_back(label);
    (void)host.hide(label);
  }
  if (!hidden.empty()) return state->store_hidden_window_labels(std::move(hidden));
  if (auto shown = show_main_window(host); !shown.ok()) {
    std::fprintf(stderr, "failed to show main window from visibility toggle: %s\n", shown.error().display().c_str());
  }
}

}  // namespace desktop
