#pragma once

#include "app/dispatcher.hpp"

namespace app::commands {

CommandResult open_notepad_window(const Call& call);
CommandResult recycle_notepad_window(const Call& call);
CommandResult open_tile_window(const Call& call);
CommandResult toggle_tile_window(const Call& call);
CommandResult open_note_in_editor(const Call& call);

}  // namespace app::commands
