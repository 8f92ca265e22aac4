#include "app/commands/window_commands.hpp"

#include <stdexcept>

#include "desktop/geometry.hpp"

namespace app::commands {

namespace {

std::optional<desktop::WindowBounds> bounds_argument(const Args& args) {
  auto bounds = args.optional_record("bounds", [](const nlohmann::json& value) {
    auto read = desktop::window_bounds_from_json(value);
    if (!read.ok()) throw std::runtime_error(read.error().message);
    return std::move(read).value();
  });
  return bounds ? *bounds : std::nullopt;
}

}  // namespace

CommandResult open_notepad_window(const Call& call) {
  auto note_id = call.args.optional_text("noteId");
  auto bounds = bounds_argument(call.args);
  QP_TRY_ASSIGN(std::string label, call.ctx.desktop.open_notepad_window(note_id, bounds));
  return nlohmann::ordered_json(label);
}

CommandResult recycle_notepad_window(const Call& call) {
  QP_TRY(call.ctx.desktop.recycle_notepad_window(call.args.text("label")));
  return nlohmann::ordered_json(nullptr);
}

CommandResult open_tile_window(const Call& call) {
  const std::string note_id = call.args.text("noteId");
  QP_TRY_ASSIGN(std::string label, call.ctx.desktop.open_tile_window(note_id, bounds_argument(call.args)));
  return nlohmann::ordered_json(label);
}

CommandResult toggle_tile_window(const Call& call) {
  const std::string note_id = call.args.text("noteId");
  QP_TRY_ASSIGN(bool open, call.ctx.desktop.toggle_tile_window(note_id, bounds_argument(call.args)));
  return nlohmann::ordered_json(open);
}

CommandResult open_note_in_editor(const Call& call) {
  QP_TRY(call.ctx.desktop.open_note_in_editor(call.args.text("noteId")));
  return nlohmann::ordered_json(nullptr);
}

}  // namespace app::commands
