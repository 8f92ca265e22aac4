#pragma once

// The application configuration record, its strict reader and its two
// written forms (the indented file "config.json" and the compact form that
// commands answer and "config-changed" carries).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace services::notes {

std::string default_locale();
std::string default_tile_color();
std::string default_tile_color_mode();
std::string default_theme();
std::string default_background_fit();

// Members in the order of both written forms. A default-constructed record
// holds the value reading puts in for every missing member; the four
// members a file must have (global_shortcut, close_to_tray, autostart,
// default_view_mode) hold what a brand-new configuration starts with.
// Texts with a fixed set of values stay plain text: the page decides what
// they mean, and we keep whatever it sends.
struct AppConfig {
  std::string locale = default_locale();
  std::optional<std::string> data_dir;  // written as null when absent
  std::string global_shortcut = "Ctrl+Space";
  bool close_to_tray = true;
  bool autostart = false;
  std::string default_view_mode = "split";
  bool note_auto_save = true;
  bool note_surface_auto_save = true;
  std::string tile_color = default_tile_color();
  std::string tile_color_mode = default_tile_color_mode();
  std::string theme = default_theme();
  std::uint32_t font_size = 14;
  std::uint32_t surface_font_size = 14;
  std::uint32_t tab_indent_size = 2;
  bool external_file_auto_save = true;
  std::string background_image_path;
  std::string background_fit = default_background_fit();
  double background_dim = 0.25;
  double background_blur = 0.0;
  double background_scale = 1.0;
  double background_position_x = 50.0;
  double background_position_y = 50.0;
  bool remember_surface_size = true;
  bool tile_ctrl_close = true;
  bool tile_double_click_to_edit = false;
  bool tile_save_returns_to_pin = false;
  bool tile_render_markdown = false;
  bool render_html_markdown = false;
  bool split_scroll_sync = true;
  std::optional<std::uint32_t> surface_width;   // left out when absent
  std::optional<std::uint32_t> surface_height;  // left out when absent
  std::string toggle_visibility_shortcut;
  bool open_at_cursor = true;
  // Older layouts: read so that the data directory can be derived from
  // them, never written back.
  std::optional<std::string> notes_dir;
  std::optional<std::string> last_known_base_dir;

  bool operator==(const AppConfig&) const = default;
};

// The two members that locate the data directory, read from a file that
// may be too old or too damaged to read as a whole record.
struct PartialConfig {
  std::optional<std::string> data_dir;
  std::optional<std::string> notes_dir;

  bool operator==(const PartialConfig&) const = default;
};

// Strict reading from JSON text: failures give code "json" with the
// reader's message, ending " at line L column C".
core::Result<AppConfig> read_app_config(std::string_view text);
// From a value the command bridge has parsed: the same rules, no position.
core::Result<AppConfig> read_app_config_value(const nlohmann::json& value);
core::Result<AppConfig> read_app_config_value(const nlohmann::ordered_json& value);
core::Result<PartialConfig> read_partial_config(std::string_view text);

// The record's JSON members in order (the file form is this, indented by
// the atomic writer).
nlohmann::ordered_json config_to_json(const AppConfig& config);
void to_json(nlohmann::ordered_json& out, const AppConfig& config);
// One line, no white space between tokens.
std::string config_to_compact_json(const AppConfig& config);
// Exactly the bytes write_json_atomic puts in "config.json".
std::string config_file_text(const AppConfig& config);

}  // namespace services::notes
