/*
 * Reads and writes the settings through one table, kFields, which ties each JSON name to a member
 * of AppConfig. For reading, read_config sets the defaults and the strict reader calls back with a
 * field's index, whose member pointer selects the typed read. For writing, config_to_json walks
 * the same table in order, and the compact and file texts are made from its result. The partial
 * form has a small table of its own. A new setting needs an entry in kFields, and one of a new
 * type also an alternative in Member and an overload in ReadInto.
 */
#include "services/notes/config.hpp"

#include <array>
#include <variant>

#include "core/strict_json.hpp"
#include "json_io/atomic.hpp"

namespace services::notes {

namespace sj = core::strict_json;

std::string default_locale() { return "zh-CN"; }
std::string default_tile_color() { return "#f6f3ec"; }
std::string default_tile_color_mode() { return "system"; }
// Tied to the tile color mode, so changing that default changes this one too.
std::string default_theme() { return default_tile_color_mode(); }
std::string default_background_fit() { return "cover"; }

namespace {

using Member = std::variant<std::string AppConfig::*, std::optional<std::string> AppConfig::*, bool AppConfig::*,
                            std::uint32_t AppConfig::*, std::optional<std::uint32_t> AppConfig::*,
                            double AppConfig::*>;

// Affects writing only; reading takes all fields alike. Always and WhenPresent differ just for an
// empty optional, which the first writes as null and the second leaves out.
enum class Written {
  Always,
  WhenPresent,  // optional member left out when absent
  Never,        // legacy member
};

// The spec serves reading and gives the name for writing, the member pointer serves both ways.
struct Field {
  sj::FieldSpec spec;
  Member member;
  Written written = Written::Always;
};

constexpr sj::FieldSpec optional_member(std::string_view name) { return {name, false, false}; }
constexpr sj::FieldSpec required_member(std::string_view name) { return {name, true, true}; }

// Declaration order is the order of both written forms and of the
// positional form.
const std::array<Field, 35> kFields = {{
    {optional_member("locale"), &AppConfig::locale},
    {optional_member("dataDir"), &AppConfig::data_dir},
    {required_member("globalShortcut"), &AppConfig::global_shortcut},
    {required_member("closeToTray"), &AppConfig::close_to_tray},
    {required_member("autostart"), &AppConfig::autostart},
    {required_member("defaultViewMode"), &AppConfig::default_view_mode},
    {optional_member("noteAutoSave"), &AppConfig::note_auto_save},
    {optional_member("noteSurfaceAutoSave"), &AppConfig::note_surface_auto_save},
    {optional_member("tileColor"), &AppConfig::tile_color},
    {optional_member("tileColorMode"), &AppConfig::tile_color_mode},
    {optional_member("theme"), &AppConfig::theme},
    {optional_member("fontSize"), &AppConfig::font_size},
    {optional_member("surfaceFontSize"), &AppConfig::surface_font_size},
    {optional_member("tabIndentSize"), &AppConfig::tab_indent_size},
    {optional_member("externalFileAutoSave"), &AppConfig::external_file_auto_save},
    {optional_member("backgroundImagePath"), &AppConfig::background_image_path},
    {optional_member("backgroundFit"), &AppConfig::background_fit},
    {optional_member("backgroundDim"), &AppConfig::background_dim},
    {optional_member("backgroundBlur"), &AppConfig::background_blur},
    {optional_member("backgroundScale"), &AppConfig::background_scale},
    {optional_member("backgroundPositionX"), &AppConfig::background_position_x},
    {optional_member("backgroundPositionY"), &AppConfig::background_position_y},
    {optional_member("rememberSurfaceSize"), &AppConfig::remember_surface_size},
    {optional_member("tileCtrlClose"), &AppConfig::tile_ctrl_close},
    {optional_member("tileDoubleClickToEdit"), &AppConfig::tile_double_click_to_edit},
    {optional_member("tileSaveReturnsToPin"), &AppConfig::tile_save_returns_to_pin},
    {optional_member("tileRenderMarkdown"), &AppConfig::tile_render_markdown},
    {optional_member("renderHtmlMarkdown"), &AppConfig::render_html_markdown},
    {optional_member("splitScrollSync"), &AppConfig::split_scroll_sync},
    {optional_member("surfaceWidth"), &AppConfig::surface_width, Written::WhenPresent},
    {optional_member("surfaceHeight"), &AppConfig::surface_height, Written::WhenPresent},
    {optional_member("toggleVisibilityShortcut"), &AppConfig::toggle_visibility_shortcut},
    {optional_member("openAtCursor"), &AppConfig::open_at_cursor},
    {optional_member("notesDir"), &AppConfig::notes_dir, Written::Never},
    {optional_member("lastKnownBaseDir"), &AppConfig::last_known_base_dir, Written::Never},
}};

// The specs alone, in the order of kFields, so that an index from the reader fits both arrays. The
// 35 must follow the number of fields listed there: too small does not compile, too large leaves
// nameless entries at the end. Built once, on first use.
const std::array<sj::FieldSpec, 35>& field_specs() {
  static const std::array<sj::FieldSpec, 35> specs = [] {
    std::array<sj::FieldSpec, 35> out{};
    for (std::size_t i = 0; i < kFields.size(); ++i) out[i] = kFields[i].spec;
    return out;
  }();
  return specs;
}

// Picks the reader call by the type of the member pointer, so a value is read as the type it is
// stored in. An alternative of Member without an overload here does not compile.
struct ReadInto {
  sj::Reader& r;
  AppConfig& c;
  bool operator()(std::string AppConfig::*m) const { return r.read_string(c.*m); }
  bool operator()(std::optional<std::string> AppConfig::*m) const { return r.read_optional_string(c.*m); }
  bool operator()(bool AppConfig::*m) const { return r.read_bool(c.*m); }
  bool operator()(std::uint32_t AppConfig::*m) const { return r.read_u32(c.*m); }
  bool operator()(std::optional<std::uint32_t> AppConfig::*m) const { return r.read_optional_u32(c.*m); }
  bool operator()(double AppConfig::*m) const { return r.read_f64(c.*m); }
};

// Members that did not occur keep the record's defaults, which are the
// reading values.
bool read_config(sj::Reader& reader, AppConfig& out) {
  out = AppConfig{};
  // Required by read_struct but not looked at afterwards, since the defaults already stand for
  // absent members.
  std::vector<bool> present;
  // Index 3, for example, is "closeToTray", whose pointer leads to the overload that calls
  // read_bool.
  return sj::read_struct(
      reader, "struct AppConfig", field_specs(),
      [&](std::size_t i) { return std::visit(ReadInto{reader, out}, kFields[i].member); }, present);
}

// One body for both JSON types, which differ in member order: nlohmann::json sorts by key,
// ordered_json keeps the order of insertion.
template <class Json>
core::Result<AppConfig> read_parsed_config(const Json& value) {
  AppConfig config;
  if (auto err = sj::read_parsed(value, [&](sj::Reader& r) { return read_config(r, config); })) {
    return core::AppError::json(err->text());
  }
  return config;
}

// The order counts: the callback in read_partial_config takes index 0 as data_dir and the other as
// notes_dir.
const std::array<sj::FieldSpec, 2> kPartialFields = {{
    {"dataDir", false, true},
    {"notesDir", false, true},
}};

}  // namespace

core::Result<AppConfig> read_app_config(std::string_view text) {
  sj::Reader reader(text);
  AppConfig config;
  // finish() is asked only after the record has been read, and both must succeed. On failure the
  // partly filled config is dropped and only the reader's error goes out.
  if (!read_config(reader, config) || !reader.finish()) return core::AppError::json(reader.error().text());
  return config;
}

core::Result<AppConfig> read_app_config_value(const nlohmann::json& value) { return read_parsed_config(value); }
core::Result<AppConfig> read_app_config_value(const nlohmann::ordered_json& value) {
  return read_parsed_config(value);
}

core::Result<PartialConfig> read_partial_config(std::string_view text) {
  sj::Reader reader(text);
  PartialConfig partial;
  std::vector<bool> present;
  const bool ok = sj::read_struct(
      reader, "struct PartialConfig", kPartialFields,
      [&](std::size_t i) { return reader.read_optional_string(i == 0 ? partial.data_dir : partial.notes_dir); },
      present);
  if (!ok || !reader.finish()) return core::AppError::json(reader.error().text());
  return partial;
}

nlohmann::ordered_json config_to_json(const AppConfig& config) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const Field& field : kFields) {
    // Legacy members are still read but end here: a file with "notesDir" loses it the next time
    // the config is written.
    if (field.written == Written::Never) continue;
    const std::string name(field.spec.name);
    std::visit(
        [&](auto member) {
          const auto& value = config.*member;
          using T = std::decay_t<decltype(value)>;
          // Must be decided at compile time, since the lambda is instantiated for plain members
          // too, and `*value` would not compile for a bool or a number.
          if constexpr (std::is_same_v<T, std::optional<std::string>> ||
                        std::is_same_v<T, std::optional<std::uint32_t>>) {
            if (value) {
              out[name] = *value;
            } else if (field.written == Written::Always) {
              // The null keeps the key in the output; an absent "surfaceWidth", being WhenPresent,
              // leaves no key at all.
              out[name] = nullptr;
            }
          } else {
            out[name] = value;
          }
        },
        field.member);
  }
  return out;
}

// nlohmann finds this by argument-dependent lookup when an ordered_json is made from an AppConfig,
// which is what the write_json_atomic template does with its record.
void to_json(nlohmann::ordered_json& out, const AppConfig& config) { out = config_to_json(config); }

std::string config_to_compact_json(const AppConfig& config) {
  // The -1 puts everything on one line. Invalid UTF-8 is replaced by U+FFFD here, where
  // config_file_text gives up on it.
  return config_to_json(config).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string config_file_text(const AppConfig& config) {
  try {
    // Same layout and final line feed as write_json_atomic, so the text equals what that writer
    // puts in the file. An empty result can only mean failure, as even an empty object would give
    // "{}" and a line feed.
    return json_io::to_pretty_json(config_to_json(config)) + "\n";
  } catch (const nlohmann::json::exception&) {
    // Not writable as it stands; the writer reports why.
    return {};
  }
}

}  // namespace services::notes
