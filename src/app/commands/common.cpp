/*
 * Helpers shared by the command handlers: checking path text, announcing changes and serialising
 * them.
 */
#include "app/commands/common.hpp"

namespace app::commands {

core::Result<std::filesystem::path> path_from_text(const std::string& text) {
  if (text.find('\0') != std::string::npos) {
    return core::AppError("unsafePath", "path contains a NUL character");
  }
  return std::filesystem::path(text);
}

void notes_changed(const Call& call) { call.ctx.events.emit("notes-changed", nullptr); }

std::unique_lock<std::mutex> hold_store_changes() {
  // One for the whole process and not recursive: a holder must not ask again.
  static std::mutex changes;
  return std::unique_lock(changes);
}

}  // namespace app::commands
